#ifndef ZPCORE_PLATFORM_HANDLETABLE_P_H
#define ZPCORE_PLATFORM_HANDLETABLE_P_H

#include <map>
#include <memory>
#include <mutex>

namespace ZPPlatform {

// The open handles of one kind, each the address of its object. The table
// holds an object until its handle is closed, and each call that looks a
// handle up holds it until the call returns: closing a handle that another
// thread uses fails later calls and frees nothing still in use.
template <typename T>
class HandleTable
{
public:
    // The handle of a newly opened object.
    T *add(std::shared_ptr<T> object)
    {
        T *handle = object.get();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_objects.emplace(handle, std::move(object));
        return handle;
    }

    // The object of an open handle; null for any other value.
    std::shared_ptr<T> find(const void *handle) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_objects.find(static_cast<const T *>(handle));
        return found == m_objects.end() ? nullptr : found->second;
    }

    // Closes the handle: its object, null when it was not open.
    std::shared_ptr<T> take(const void *handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_objects.find(static_cast<const T *>(handle));
        if (found == m_objects.end())
            return nullptr;
        std::shared_ptr<T> object = std::move(found->second);
        m_objects.erase(found);
        return object;
    }

private:
    mutable std::mutex m_mutex;
    std::map<const T *, std::shared_ptr<T>> m_objects;
};

} // namespace ZPPlatform

#endif // ZPCORE_PLATFORM_HANDLETABLE_P_H

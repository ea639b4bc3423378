#ifndef ZPMODEL_THREADKEPT_P_H
#define ZPMODEL_THREADKEPT_P_H

namespace ZPModel {

// An object that the calling thread keeps for reuse, made on first use. Once
// the thread's objects are destroyed (when it ends, or for the main thread
// when the program exits) the result is null and the caller does without.
template <typename T>
T *threadKept()
{
    struct Owner
    {
        Owner() { pointer() = &object; }
        ~Owner() { pointer() = nullptr; }
        static T *&pointer()
        {
            thread_local T *kept = nullptr;
            return kept;
        }
        T object;
    };
    thread_local Owner owner;
    return Owner::pointer();
}

} // namespace ZPModel

#endif // ZPMODEL_THREADKEPT_P_H

#include "qunqlite.h"
#include "qunqlite_p.h"
#include "qunqlitecursor.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Every open of a database allocates its page cache and hash tables, a few
// blocks of tens of kilobytes, and its close frees them. Freed at the top of
// the heap, they go back to the system and are faulted in again by the next
// open: a settings read opens and closes a store every time. The library's
// UnQLite therefore allocates through this cache, which keeps a bounded
// number of such blocks for the next open.
class BlockCache
{
public:
    static void *allocate(unsigned int size)
    {
        if (size >= minimumKeptSize) {
            std::lock_guard<std::mutex> lock(instance().m_mutex);
            if (Header *block = instance().take(size))
                return block + 1;
        }
        auto *block = static_cast<Header *>(std::malloc(sizeof(Header) + size));
        if (!block)
            return nullptr;
        block->capacity = size;
        return block + 1;
    }

    static void release(void *pointer)
    {
        if (!pointer)
            return;
        Header *block = header(pointer);
        if (block->capacity >= minimumKeptSize) {
            std::lock_guard<std::mutex> lock(instance().m_mutex);
            if (instance().keep(block))
                return;
        }
        std::free(block);
    }

    static void *reallocate(void *pointer, unsigned int size)
    {
        if (!pointer)
            return allocate(size);
        if (header(pointer)->capacity >= size)
            return pointer;
        void *moved = allocate(size);
        if (!moved)
            return nullptr;
        std::memcpy(moved, pointer, header(pointer)->capacity);
        release(pointer);
        return moved;
    }

    static unsigned int capacity(void *pointer) { return header(pointer)->capacity; }

private:
    struct alignas(std::max_align_t) Header
    {
        unsigned int capacity;
    };

    static const unsigned int minimumKeptSize = 4096;
    static const std::size_t maximumKeptBytes = 1 << 20;

    // Never destroyed: a database closed during the program's exit still
    // hands its blocks back.
    static BlockCache &instance()
    {
        static BlockCache *cache = new BlockCache;
        return *cache;
    }

    static Header *header(void *pointer) { return static_cast<Header *>(pointer) - 1; }

    // A kept block that fits without wasting more than a quarter of it.
    Header *take(unsigned int size)
    {
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it) {
            Header *block = *it;
            if (block->capacity >= size && block->capacity - size <= block->capacity / 4) {
                m_keptBytes -= block->capacity;
                m_blocks.erase(it);
                return block;
            }
        }
        return nullptr;
    }

    bool keep(Header *block)
    {
        if (m_keptBytes + block->capacity > maximumKeptBytes)
            return false;
        m_blocks.push_back(block);
        m_keptBytes += block->capacity;
        return true;
    }

    std::mutex m_mutex;
    std::vector<Header *> m_blocks;
    std::size_t m_keptBytes = 0;
};

// UnQLite takes its memory methods only before its first use.
void useBlockCache()
{
    static std::once_flag configured;
    std::call_once(configured, [] {
        static const SyMemMethods methods = {BlockCache::allocate, BlockCache::reallocate, BlockCache::release,
                                             BlockCache::capacity, nullptr, nullptr, nullptr};
        unqlite_lib_config(UNQLITE_LIB_CONFIG_USER_MALLOC, &methods);
    });
}

} // namespace

QUnQLitePrivate::QUnQLitePrivate(QUnQLite *owner)
    : q_ptr(owner)
{
}

QUnQLite::QUnQLite()
    : d_ptr(new QUnQLitePrivate(this))
{
}

QUnQLite::~QUnQLite()
{
    Q_D(QUnQLite);
    // Left open, the file would keep its lock and lose what was written.
    if (d->database)
        unqlite_close(d->database);
}

bool QUnQLite::open(const QString &path, OpenMode mode)
{
    Q_D(QUnQLite);
    useBlockCache();
    const QByteArray fileName = path.toUtf8();
    unqlite *database = nullptr;
    d->lastResult = unqlite_open(&database, fileName.constData(), uint(mode));
    if (d->lastResult != Ok)
        return false;
    // A second open replaces the first; do not leave the first one behind.
    if (d->database)
        unqlite_close(d->database);
    d->database = database;
    return true;
}

bool QUnQLite::close()
{
    Q_D(QUnQLite);
    d->lastResult = unqlite_close(d->database);
    // The handle is released whatever the commit gave.
    d->database = nullptr;
    return d->lastResult == Ok;
}

bool QUnQLite::store(const QString &key, const QString &value)
{
    Q_D(QUnQLite);
    const QByteArray keyBytes = key.toUtf8();
    const QByteArray valueBytes = value.toUtf8();
    d->lastResult = unqlite_kv_store(d->database, keyBytes.constData(), keyBytes.size(),
                                     valueBytes.constData(), unqlite_int64(valueBytes.size()));
    return d->lastResult == Ok;
}

bool QUnQLite::append(const QString &key, const QString &value)
{
    return store(key, value);
}

QByteArray QUnQLite::fetch(const QString &key)
{
    Q_D(QUnQLite);
    const QByteArray keyBytes = key.toUtf8();
    unqlite_int64 length = 0;
    d->lastResult = unqlite_kv_fetch(d->database, keyBytes.constData(), keyBytes.size(), nullptr,
                                     &length);
    if (d->lastResult != Ok)
        return QByteArray();
    if (length < 0 || length > std::numeric_limits<int>::max()) {
        d->lastResult = Limit;
        return QByteArray();
    }
    const int expected = int(length);
    QByteArray value(expected, '\0');
    d->lastResult = unqlite_kv_fetch(d->database, keyBytes.constData(), keyBytes.size(),
                                     value.data(), &length);
    // A zero-filled array from a failed or short read would pass for a record.
    if (d->lastResult != Ok)
        return QByteArray();
    if (length != expected) {
        d->lastResult = Corrupt;
        return QByteArray();
    }
    return value;
}

bool QUnQLite::remove(const QString &key)
{
    Q_D(QUnQLite);
    const QByteArray keyBytes = key.toUtf8();
    d->lastResult = unqlite_kv_delete(d->database, keyBytes.constData(), keyBytes.size());
    return d->lastResult == Ok;
}

bool QUnQLite::begin()
{
    Q_D(QUnQLite);
    d->lastResult = unqlite_begin(d->database);
    return d->lastResult == Ok;
}

bool QUnQLite::commit()
{
    Q_D(QUnQLite);
    d->lastResult = unqlite_commit(d->database);
    return d->lastResult == Ok;
}

bool QUnQLite::rollback()
{
    Q_D(QUnQLite);
    d->lastResult = unqlite_rollback(d->database);
    return d->lastResult == Ok;
}

QUnQLiteCursor *QUnQLite::cursor() const
{
    return new QUnQLiteCursor(const_cast<QUnQLite *>(this));
}

QUnQLite::ResultCode QUnQLite::lastErrorCode() const
{
    Q_D(const QUnQLite);
    return ResultCode(d->lastResult);
}

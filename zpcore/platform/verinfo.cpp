#include "verinfo.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <cstring>
#include <cwchar>

namespace {

const quint16 resourceTypeIcon = 3;
const quint16 resourceTypeGroupIcon = 14;
const quint16 resourceTypeVersion = 16;
// Files are read whole: nothing larger is taken for a program or an icon.
const qint64 maxFileSize = 256 * 1024 * 1024;
const int preferredIconSize = 32;
// Windows' icons are at most 256 by 256 pixels.
const int maxIconSize = 256;

// Bounds-checked little-endian reads over a file's bytes.
class Bytes
{
public:
    explicit Bytes(const QByteArray &data) : m_data(data) {}

    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= m_data.size() && length <= m_data.size() - offset;
    }
    quint16 u16(qint64 offset) const
    {
        return has(offset, 2) ? qFromLittleEndian<quint16>(m_data.constData() + offset) : 0;
    }
    quint32 u32(qint64 offset) const
    {
        return has(offset, 4) ? qFromLittleEndian<quint32>(m_data.constData() + offset) : 0;
    }
    QByteArray mid(qint64 offset, qint64 length) const
    {
        return has(offset, length) ? m_data.mid(int(offset), int(length)) : QByteArray();
    }
    // The bytes in place, valid while the data lives: a file may name one
    // stretch of its bytes any number of times.
    QByteArray view(qint64 offset, qint64 length) const
    {
        return has(offset, length) ? QByteArray::fromRawData(m_data.constData() + offset, int(length)) : QByteArray();
    }
    qint64 size() const { return m_data.size(); }

private:
    const QByteArray &m_data;
};

struct Section
{
    quint32 virtualAddress;
    quint32 rawSize;
    quint32 rawOffset;
};

// A resource's bytes are a view of the file's.
struct Resource
{
    quint32 nameId;
    QByteArray data;
};

// The resources of a PE image, found through its resource directory.
class PeImage
{
public:
    explicit PeImage(const QByteArray &file) : m_file(file), m_bytes(m_file) { m_valid = parse(); }

    bool isValid() const { return m_valid; }

    // The resources of one type with numeric names, first language of each,
    // in the directory's order; views valid while the file lives.
    QVector<Resource> resources(quint16 type) const
    {
        QVector<Resource> found;
        if (!m_valid)
            return found;
        const qint64 typeDirectory = findEntry(0, type);
        if (typeDirectory < 0)
            return found;
        const int count = entryCount(typeDirectory);
        for (int i = 0; i < count; ++i) {
            const qint64 entry = typeDirectory + 16 + qint64(i) * 8;
            const quint32 name = m_bytes.u32(m_resourceOffset + entry);
            const quint32 target = m_bytes.u32(m_resourceOffset + entry + 4);
            if ((name & 0x80000000u) || !(target & 0x80000000u))
                continue;
            const qint64 languages = target & 0x7fffffffu;
            if (entryCount(languages) < 1)
                continue;
            const quint32 language = m_bytes.u32(m_resourceOffset + languages + 16 + 4);
            if (language & 0x80000000u)
                continue;
            const QByteArray data = dataEntry(language);
            if (!data.isNull())
                found.append({name, data});
        }
        return found;
    }

private:
    bool parse()
    {
        if (m_bytes.size() < 64 || m_file.at(0) != 'M' || m_file.at(1) != 'Z')
            return false;
        const qint64 pe = m_bytes.u32(0x3c);
        if (!m_bytes.has(pe, 24) || m_bytes.mid(pe, 4) != QByteArray("PE\0\0", 4))
            return false;
        const int sectionCount = m_bytes.u16(pe + 6);
        const int optionalSize = m_bytes.u16(pe + 20);
        const qint64 optional = pe + 24;
        const quint16 magic = m_bytes.u16(optional);
        qint64 directories;
        if (magic == 0x10b)
            directories = optional + 96;
        else if (magic == 0x20b)
            directories = optional + 112;
        else
            return false;
        const quint32 directoryCount = m_bytes.u32(directories - 4);
        if (directoryCount < 3 || directories + 3 * 8 > optional + optionalSize)
            return false;
        const quint32 resourceRva = m_bytes.u32(directories + 2 * 8);
        const qint64 sectionTable = optional + optionalSize;
        for (int i = 0; i < sectionCount; ++i) {
            const qint64 header = sectionTable + qint64(i) * 40;
            if (!m_bytes.has(header, 40))
                return false;
            m_sections.append({m_bytes.u32(header + 12), m_bytes.u32(header + 16), m_bytes.u32(header + 20)});
        }
        m_resourceOffset = fileOffset(resourceRva, 16);
        return resourceRva != 0 && m_resourceOffset >= 0;
    }

    // The file offset of length bytes at an address, or -1.
    qint64 fileOffset(quint32 rva, quint32 length) const
    {
        for (const Section &section : m_sections) {
            const quint64 start = section.virtualAddress;
            // Only what the file holds: the rest of a section is zeros in memory.
            const quint64 extent = section.rawSize;
            if (rva >= start && quint64(rva) + length <= start + extent) {
                const qint64 offset = qint64(section.rawOffset) + (rva - start);
                return m_bytes.has(offset, length) ? offset : -1;
            }
        }
        return -1;
    }

    // Entries of a directory at an offset in the resource section; 0 when damaged.
    int entryCount(qint64 directory) const
    {
        const qint64 at = m_resourceOffset + directory;
        if (!m_bytes.has(at, 16))
            return 0;
        const int count = m_bytes.u16(at + 12) + m_bytes.u16(at + 14);
        return m_bytes.has(at + 16, qint64(count) * 8) ? count : 0;
    }

    // The sub-directory of the root for an id, or -1.
    qint64 findEntry(qint64 directory, quint16 id) const
    {
        const int count = entryCount(directory);
        for (int i = 0; i < count; ++i) {
            const qint64 entry = m_resourceOffset + directory + 16 + qint64(i) * 8;
            const quint32 target = m_bytes.u32(entry + 4);
            if (m_bytes.u32(entry) == id && (target & 0x80000000u))
                return target & 0x7fffffffu;
        }
        return -1;
    }

    QByteArray dataEntry(quint32 entry) const
    {
        const qint64 at = m_resourceOffset + entry;
        if (!m_bytes.has(at, 16))
            return QByteArray();
        const quint32 rva = m_bytes.u32(at);
        const quint32 size = m_bytes.u32(at + 4);
        const qint64 offset = fileOffset(rva, size);
        return offset < 0 ? QByteArray() : m_bytes.view(offset, size);
    }

    const QByteArray m_file;
    Bytes m_bytes;
    QVector<Section> m_sections;
    qint64 m_resourceOffset = -1;
    bool m_valid = false;
};

QByteArray readFile(LPCWSTR fileName)
{
    if (!fileName)
        return QByteArray();
    QFile file(QString::fromWCharArray(fileName, int(std::wcslen(fileName))));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize)
        return QByteArray();
    return file.readAll();
}

QByteArray versionResource(LPCWSTR fileName)
{
    const QByteArray file = readFile(fileName);
    const QVector<Resource> found = PeImage(file).resources(resourceTypeVersion);
    if (found.isEmpty())
        return QByteArray();
    const QByteArray &data = found.first().data;
    // The block's own length, when it is sound, bounds it.
    const quint16 length = data.size() >= 2 ? qFromLittleEndian<quint16>(data.constData()) : 0;
    return length >= 6 && length <= data.size() ? QByteArray(data.constData(), length) : QByteArray();
}

// Version blocks are walked inside the block given to VerQueryValueW; its
// header holds the resource's length and the block's size, so that the wide
// texts are put behind the resource and never past the block.
struct BlockHeader
{
    quint32 resourceLength;
    quint32 blockSize;
};

// The resource, then room for every UTF-16 unit as one wide character with
// its terminator.
qint64 blockSizeFor(qint64 resourceLength)
{
    return qint64(sizeof(BlockHeader)) + resourceLength + 3 + (resourceLength + 2) * qint64(sizeof(WCHAR));
}

struct Node
{
    qint64 start;
    qint64 end;
    QString key;
    qint64 value;
    qint64 valueLength;
    bool text;
    qint64 children;
};

bool readNode(const Bytes &bytes, qint64 start, qint64 limit, Node *node)
{
    if (!bytes.has(start, 6) || start + 6 > limit)
        return false;
    const quint16 length = bytes.u16(start);
    if (length < 6 || start + length > limit)
        return false;
    node->start = start;
    node->end = start + length;
    const quint16 valueLength = bytes.u16(start + 2);
    node->text = bytes.u16(start + 4) == 1;
    node->key.clear();
    qint64 at = start + 6;
    for (;; at += 2) {
        if (at + 2 > node->end)
            return false;
        const quint16 unit = bytes.u16(at);
        if (unit == 0)
            break;
        node->key.append(QChar(unit));
    }
    at = (at + 2 + 3) & ~qint64(3);
    node->value = at;
    node->valueLength = node->text ? qint64(valueLength) * 2 : valueLength;
    if (node->valueLength > node->end - node->value)
        node->valueLength = qMax<qint64>(0, node->end - node->value);
    node->children = (node->value + node->valueLength + 3) & ~qint64(3);
    return true;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD *handle)
{
    if (handle)
        *handle = 0;
    const QByteArray resource = versionResource(fileName);
    if (resource.isEmpty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return DWORD(blockSizeFor(resource.size()));
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, void *data)
{
    const QByteArray resource = versionResource(fileName);
    if (resource.isEmpty() || !data) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // The file is read again and may have changed since its size was asked.
    if (size < blockSizeFor(resource.size())) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(data, 0, size);
    const BlockHeader header{quint32(resource.size()), size};
    std::memcpy(data, &header, sizeof header);
    std::memcpy(static_cast<char *>(data) + sizeof header, resource.constData(), size_t(resource.size()));
    return TRUE;
}

BOOL VerQueryValueW(const void *block, LPCWSTR subBlock, void **buffer, UINT *length)
{
    if (!block || !subBlock || !buffer || !length)
        return FALSE;
    BlockHeader header;
    std::memcpy(&header, block, sizeof header);
    // Only a block with room for every text is read.
    if (header.resourceLength > 0xffff || header.blockSize < blockSizeFor(header.resourceLength))
        return FALSE;
    const quint32 resourceLength = header.resourceLength;
    const char *resourceStart = static_cast<const char *>(block) + sizeof header;
    const QByteArray resource = QByteArray::fromRawData(resourceStart, int(resourceLength));
    const Bytes bytes(resource);

    Node node;
    if (!readNode(bytes, 0, resource.size(), &node))
        return FALSE;
    const QStringList path = QString::fromWCharArray(subBlock, int(std::wcslen(subBlock)))
                                     .split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &part : path) {
        qint64 child = node.children;
        Node found;
        bool matched = false;
        while (child < node.end && readNode(bytes, child, node.end, &found)) {
            if (found.key.compare(part, Qt::CaseInsensitive) == 0) {
                matched = true;
                break;
            }
            child = (found.end + 3) & ~qint64(3);
        }
        if (!matched)
            return FALSE;
        node = found;
    }
    if (node.valueLength == 0)
        return FALSE;
    if (!node.text) {
        *buffer = const_cast<char *>(resourceStart + node.value);
        *length = UINT(node.valueLength);
        return TRUE;
    }
    // The text as wide characters, in the block's room behind the resource at
    // a place of its own.
    auto *wide = reinterpret_cast<WCHAR *>(const_cast<char *>(resourceStart) + ((resourceLength + 3) & ~3u))
            + node.value / 2;
    const qint64 units = node.valueLength / 2;
    qint64 written = 0;
    for (; written < units; ++written) {
        const quint16 unit = bytes.u16(node.value + written * 2);
        if (unit == 0)
            break;
        wide[written] = WCHAR(unit);
    }
    wide[written] = L'\0';
    *buffer = wide;
    *length = UINT(written + 1);
    return TRUE;
}

namespace {

struct IconImage
{
    int width;
    int height;
    int bitCount;
    QByteArray data;
};

struct IconObject
{
    QImage image;
};

QMutex iconsMutex;
QHash<HICON, IconObject *> icons;

// The icon images of a group or an .ico directory, as views of the file;
// entrySize is 14 in a group (image ids) and 16 in a file (image offsets).
QVector<IconImage> iconDirectory(const QByteArray &directory, int entrySize, const QByteArray &file,
                                 const QHash<quint32, QByteArray> &images)
{
    QVector<IconImage> found;
    const Bytes bytes(directory);
    if (bytes.u16(0) != 0 || bytes.u16(2) != 1)
        return found;
    const int count = bytes.u16(4);
    for (int i = 0; i < count; ++i) {
        const qint64 entry = 6 + qint64(i) * entrySize;
        if (!bytes.has(entry, entrySize))
            break;
        const int width = uchar(directory.at(int(entry))) ? uchar(directory.at(int(entry))) : 256;
        const int height = uchar(directory.at(int(entry) + 1)) ? uchar(directory.at(int(entry) + 1)) : 256;
        const int bitCount = bytes.u16(entry + 6);
        const quint32 size = bytes.u32(entry + 8);
        const QByteArray data = entrySize == 16 ? Bytes(file).view(bytes.u32(entry + 12), size)
                                                : images.value(bytes.u16(entry + 12));
        if (!data.isEmpty())
            found.append({width, height, bitCount, data});
    }
    return found;
}

// A PNG image no larger than an icon may be, whatever size it announces (the
// bitmaps' size is the directory's, which is at most that).
QImage decodePng(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxIconSize || size.height() > maxIconSize)
        return QImage();
    return reader.read();
}

// Decodes one icon image: PNG, or a bitmap with its mask as in .ico files.
QImage decode(const IconImage &icon)
{
    if (icon.data.startsWith("\x89PNG"))
        return decodePng(icon.data);
    QByteArray ico(22, '\0');
    qToLittleEndian<quint16>(1, ico.data() + 2);
    qToLittleEndian<quint16>(1, ico.data() + 4);
    ico[6] = char(icon.width & 0xff);
    ico[7] = char(icon.height & 0xff);
    qToLittleEndian<quint16>(1, ico.data() + 10);
    qToLittleEndian<quint16>(quint16(icon.bitCount), ico.data() + 12);
    qToLittleEndian<quint32>(quint32(icon.data.size()), ico.data() + 14);
    qToLittleEndian<quint32>(22, ico.data() + 18);
    return QImage::fromData(ico + icon.data, "ICO");
}

// The image Windows shows for an icon: the size nearest 32 by 32, then the
// most colours.
const IconImage *bestImage(const QVector<IconImage> &images)
{
    const IconImage *best = nullptr;
    for (const IconImage &image : images) {
        const int distance = qAbs(image.width - preferredIconSize) + qAbs(image.height - preferredIconSize);
        const int bestDistance = best ? qAbs(best->width - preferredIconSize) + qAbs(best->height - preferredIconSize)
                                      : 0;
        if (!best || distance < bestDistance || (distance == bestDistance && image.bitCount > best->bitCount))
            best = &image;
    }
    return best;
}

HICON addIcon(const QImage &image)
{
    auto *object = new IconObject{image};
    QMutexLocker locker(&iconsMutex);
    const HICON handle = reinterpret_cast<HICON>(object);
    icons.insert(handle, object);
    return handle;
}

} // namespace

HICON ExtractIconW(HMODULE, LPCWSTR fileName, UINT index)
{
    const QByteArray file = readFile(fileName);
    const bool countOnly = index == UINT(-1);
    if (file.isEmpty())
        return nullptr;
    QVector<Resource> groups;
    const PeImage image(file);
    if (image.isValid())
        groups = image.resources(resourceTypeGroupIcon);
    else if (file.size() >= 6 && Bytes(file).u16(0) == 0 && Bytes(file).u16(2) == 1)
        groups.append({0, file});
    else
        return countOnly ? nullptr : reinterpret_cast<HICON>(ULONG_PTR(1));
    if (countOnly)
        return reinterpret_cast<HICON>(ULONG_PTR(groups.size()));
    if (index >= UINT(groups.size()))
        return nullptr;
    // Only the group asked for is read.
    QVector<IconImage> group;
    if (image.isValid()) {
        QHash<quint32, QByteArray> images;
        for (const Resource &icon : image.resources(resourceTypeIcon))
            images.insert(icon.nameId, icon.data);
        group = iconDirectory(groups.at(int(index)).data, 14, file, images);
    } else {
        group = iconDirectory(file, 16, file, {});
    }
    const IconImage *best = bestImage(group);
    if (!best)
        return nullptr;
    const QImage decoded = decode(*best);
    return decoded.isNull() ? nullptr : addIcon(decoded);
}

BOOL DestroyIcon(HICON icon)
{
    IconObject *object = nullptr;
    {
        QMutexLocker locker(&iconsMutex);
        object = icons.take(icon);
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete object;
    return TRUE;
}

namespace QtWin {

QPixmap fromHICON(HICON icon)
{
    QMutexLocker locker(&iconsMutex);
    const IconObject *object = icons.value(icon);
    return object ? QPixmap::fromImage(object->image) : QPixmap();
}

} // namespace QtWin

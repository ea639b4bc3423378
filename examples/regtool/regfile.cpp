/*
 * Reads .reg text into the registry and writes a key with its sub-keys out as such text. import
 * walks the lines with one key open and gathers that key's values, which go to the registry as a
 * batch when another key line, an error or the end of the text is reached. exportKey works through
 * a list of keys still to write and gives each value one of the forms that parseData accepts. Both
 * find the root key with splitPath and take the registry view from viewFlag, which has to reach
 * each open, create and delete call.
 */
#include "regfile.h"

#include <zpcore/platform/registry.h>

#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

#include <algorithm>
#include <string>
#include <vector>

namespace RegFile {

namespace {

const QString header5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString header4 = QStringLiteral("REGEDIT4");

// The registry's limits: names are read into buffers of these sizes.
const DWORD keyNameBufferLength = 256;
// One more than the longest name the registry allows, 16383 characters, to leave room for the
// closing NUL.
const DWORD valueNameBufferLength = 16384;

// A root key under its two spellings. Either is accepted in a path, but the long one is what
// export writes.
struct Root
{
    const char *name;
    const char *shortName;
    HKEY key;
};

const Root roots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", "HKU", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
};

// One of the two flags is set in either case, so the view does not depend on whether the program
// itself is 32-bit or 64-bit.
REGSAM viewFlag(bool view32)
{
    return view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

// Splits "ROOT\sub\key" into the root key and the rest.
bool splitPath(const QString &path, HKEY *root, QString *subKey, QString *rootText)
{
    // "HKLM\Software\X" gives the root HKLM and the rest "Software\X"; a root name alone gives an
    // empty rest.
    const int separator = path.indexOf(QLatin1Char('\\'));
    const QString first = separator < 0 ? path : path.left(separator);
    for (const Root &candidate : roots) {
        if (first.compare(QLatin1String(candidate.name), Qt::CaseInsensitive) == 0
                || first.compare(QLatin1String(candidate.shortName), Qt::CaseInsensitive) == 0) {
            *root = candidate.key;
            *rootText = QLatin1String(candidate.name);
            *subKey = separator < 0 ? QString() : path.mid(separator + 1);
            return true;
        }
    }
    return false;
}

QString statusText(LSTATUS status)
{
    return QStringLiteral("error %1").arg(status);
}

QString decodeText(const QByteArray &content)
{
    // A UTF-16 little-endian byte order mark selects UTF-16, and anything else is read as UTF-8.
    // The division drops an odd last byte: 7 bytes after the mark give 3 units.
    if (content.startsWith("\xff\xfe")) {
        const int units = (content.size() - 2) / 2;
        QString text(units, Qt::Uninitialized);
        qFromLittleEndian<quint16>(content.constData() + 2, units, text.data());
        return text;
    }
    // Whole, past any NUL (which QString::fromUtf8(QByteArray) would stop at).
    const int bom = content.startsWith("\xef\xbb\xbf") ? 3 : 0;
    return QString::fromUtf8(content.constData() + bom, content.size() - bom);
}

// A name the registry's functions can take whole: a NUL would end it early,
// and half of a surrogate pair is no character.
bool isWholeName(const QString &name)
{
    return !name.contains(QChar(0)) && name.isValidUtf16();
}

// Reads a quoted text with \\ and \" escapes from position *at.
bool readQuoted(const QString &line, int *at, QString *text)
{
    if (*at >= line.size() || line.at(*at) != QLatin1Char('"'))
        return false;
    text->clear();
    for (int i = *at + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // The character after a backslash is taken as it stands, so an escaped quote does not end
        // the text.
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            text->append(line.at(++i));
        } else if (c == QLatin1Char('"')) {
            *at = i + 1;
            return true;
        } else {
            text->append(c);
        }
    }
    // No closing quote was found; *at keeps its old value, though text may hold what was read.
    return false;
}

// Whether a line can hold the text between quotes: a line break would split
// the line, and no control character is left to the trimming of lines.
bool fitsInQuotes(const QString &text)
{
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes are doubled before quotes are escaped. The other way round, the backslash put
    // before a quote would be doubled too, and the quote would end the text when read back.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool parseHex(const QString &text, QByteArray *bytes)
{
    bytes->clear();
    const QString compact = QString(text).remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    // No digits at all is valid and means data of zero bytes, which formatValue also writes for
    // empty data.
    if (compact.isEmpty())
        return true;
    for (const QString &part : compact.split(QLatin1Char(','))) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        // "0a,ff" gives two bytes. A part of three digits such as "001" is refused, and so is the
        // empty part left by a trailing comma, as it does not convert.
        if (!ok || value > 255 || part.size() > 2)
            return false;
        bytes->append(char(value));
    }
    return true;
}

// The two extra bytes are the terminating NUL that belongs to the stored text: "A" becomes 41 00
// 00 00.
QByteArray utf16Bytes(const QString &text)
{
    QByteArray bytes(text.size() * 2 + 2, '\0');
    qToLittleEndian<quint16>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

// The data of a value line after "=": its type and bytes, or a deletion.
bool parseData(const QString &data, DWORD *type, QByteArray *bytes, bool *remove)
{
    *remove = false;
    if (data == QLatin1String("-")) {
        *remove = true;
        return true;
    }
    if (data.startsWith(QLatin1Char('"'))) {
        int at = 0;
        QString text;
        // The closing quote has to be the last character, so text after it makes the line invalid.
        if (!readQuoted(data, &at, &text) || at != data.size())
            return false;
        *type = REG_SZ;
        *bytes = utf16Bytes(text);
        return true;
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QString digits = data.mid(6);
        // The digits are hexadecimal even without a prefix: "dword:10" is 16 and is stored as 10
        // 00 00 00.
        const uint value = digits.toUInt(&ok, 16);
        if (!ok || digits.size() > 8)
            return false;
        *type = REG_DWORD;
        bytes->resize(4);
        qToLittleEndian<quint32>(value, bytes->data());
        return true;
    }
    if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        *type = REG_BINARY;
        return parseHex(data.mid(4), bytes);
    }
    if (data.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
        // In "hex(2):41,00" the close is at 5, so the one digit from position 4 gives type 2. With
        // empty or missing brackets close is at most 4, ok stays false and the line is refused.
        const int close = data.indexOf(QLatin1String("):"));
        bool ok = false;
        *type = close > 4 ? data.mid(4, close - 4).toUInt(&ok, 16) : 0;
        return ok && parseHex(data.mid(close + 2), bytes);
    }
    return false;
}

// The names of a key's sub-keys. A name that cannot be read is described in
// problems, when given; a name too long for a key does not end the list.
QStringList subKeyNames(HKEY key, const QString &keyPath = QString(), QStringList *problems = nullptr)
{
    QStringList names;
    WCHAR name[keyNameBufferLength];
    for (DWORD index = 0;; ++index) {
        // The call overwrites length with the length of the name it read, so the full buffer size
        // is set again for each index.
        DWORD length = keyNameBufferLength;
        const LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS) {
            names.append(ZPPlatform::fromWide(name, int(length)));
            continue;
        }
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (problems)
            problems->append(QStringLiteral("%1: sub-key %2: %3").arg(keyPath).arg(index).arg(statusText(status)));
        // A name too long for the buffer concerns this index alone. Other errors end the loop,
        // which might otherwise meet the same error at each following index and not finish.
        if (status != ERROR_MORE_DATA)
            break;
    }
    return names;
}

// RegDeleteKeyExW does not delete a key that has sub-keys, so the children go first: for A with a
// child B, A\B and then A. A key that does not exist counts as deleted. The first failure stops
// the work, and what was deleted by then stays deleted.
LSTATUS deleteTree(HKEY root, const QString &subKey, REGSAM view)
{
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(root, wide(subKey).c_str(), 0, KEY_READ | view, &key);
    if (status != ERROR_SUCCESS)
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    // The names are collected in full before the first deletion, because deleting a sub-key shifts
    // the indexes of an enumeration still under way.
    const QStringList children = subKeyNames(key);
    RegCloseKey(key);
    for (const QString &child : qAsConst(children)) {
        status = deleteTree(root, subKey + QLatin1Char('\\') + child, view);
        if (status != ERROR_SUCCESS)
            return status;
    }
    return RegDeleteKeyExW(root, wide(subKey).c_str(), view, 0);
}

// Picks the most readable form that keeps the bytes: quoted text, then dword, then hex for the
// rest. The type alone does not decide, so a REG_DWORD of 3 bytes goes out as hex(4).
QString formatValue(const QString &name, DWORD type, const QByteArray &data)
{
    const QString left = name.isEmpty() ? QStringLiteral("@") : quoted(name);
    if (type == REG_SZ && data.size() % 2 == 0) {
        QString text(data.size() / 2, Qt::Uninitialized);
        qFromLittleEndian<quint16>(data.constData(), text.size(), text.data());
        const int zero = text.indexOf(QChar(0));
        // Only a text that reads back to the same bytes is written as text.
        if (zero < 0 || zero == text.size() - 1) {
            if (zero >= 0)
                text.truncate(zero);
            // Data without a final NUL fails the comparison, since utf16Bytes adds one: the bytes
            // 41 00 go out as hex(1):41,00 and not as "A". Text with control characters also falls
            // through to hex.
            if (utf16Bytes(text) == data && fitsInQuotes(text))
                return left + QLatin1Char('=') + quoted(text);
        }
    }
    // Padded to eight digits, so 16 is written as dword:00000010.
    if (type == REG_DWORD && data.size() == 4)
        return left + QStringLiteral("=dword:%1").arg(qFromLittleEndian<quint32>(data.constData()), 8, 16, QLatin1Char('0'));
    QStringList hex;
    for (const char byte : data)
        hex.append(QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')));
    const QString prefix = type == REG_BINARY ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(type, 0, 16);
    return left + QLatin1Char('=') + prefix + hex.join(QLatin1Char(','));
}

// Appends a key's values; what cannot be read or written goes to problems.
void exportValues(HKEY key, const QString &keyPath, std::vector<WCHAR> *name, QString *out, QStringList *problems)
{
    QByteArray data;
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = DWORD(name->size());
        DWORD type = 0;
        DWORD size = 0;
        // Each value is read in two calls: this one has no data buffer and only learns the size,
        // the second fills data.
        LSTATUS status = RegEnumValueW(key, index, name->data(), &nameLength, nullptr, &type, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            data.resize(int(size));
            // The first call replaced nameLength with the length of the name, and the second needs
            // the size of the buffer again.
            nameLength = DWORD(name->size());
            status = RegEnumValueW(key, index, name->data(), &nameLength, nullptr, &type,
                                   reinterpret_cast<BYTE *>(data.data()), &size);
        }
        if (status == ERROR_NO_MORE_ITEMS)
            return;
        // An error here ends the values of this key, but the caller still goes on to its sub-keys.
        if (status != ERROR_SUCCESS) {
            problems->append(QStringLiteral("%1: values from %2 on: %3").arg(keyPath).arg(index).arg(statusText(status)));
            return;
        }
        const QString valueName = ZPPlatform::fromWide(name->data(), int(nameLength));
        // import splits the text at line feeds, so such a name would break into two lines. The
        // value is reported and left out, and the rest follow.
        if (valueName.contains(QLatin1Char('\n'))) {
            problems->append(QStringLiteral("%1: value %2: its name holds a line break").arg(keyPath).arg(index));
            continue;
        }
        *out += formatValue(valueName, type, data) + QStringLiteral("\r\n");
    }
}

} // namespace

// Stops at the first error and returns false with the line and reason in error. Nothing is rolled
// back: keys created or deleted and batches written before that point remain.
bool import(const QByteArray &content, bool view32, QString *error)
{
    const REGSAM view = viewFlag(view32);
    const QStringList lines = decodeText(content).split(QLatin1Char('\n'));
    int lineNumber = 0;
    bool headerSeen = false;
    HKEY current = nullptr;
    // The values of a key are written together, with the line each came from.
    QVector<ZPPlatform::RegistryValueChange> changes;
    // Runs parallel to changes: entry n is the line of change n, so the two are appended to and
    // cleared together.
    QVector<int> changeLines;
    auto writeChanges = [&]() {
        // An empty batch succeeds without touching current, which may be null at that point;
        // changes are gathered only while a key is open.
        if (changes.isEmpty())
            return true;
        int failed = -1;
        const LSTATUS status = ZPPlatform::changeRegistryValues(current, changes, &failed);
        // failed is the index of the change at fault. If it is still -1, the error names the first
        // line of the batch.
        if (status != ERROR_SUCCESS)
            *error = QStringLiteral("line %1: %2").arg(changeLines.at(qMax(failed, 0))).arg(statusText(status));
        changes.clear();
        changeLines.clear();
        return status == ERROR_SUCCESS;
    };
    auto stop = [&]() {
        if (current)
            RegCloseKey(current);
        return false;
    };
    // What came before the line at fault stays imported.
    auto fail = [&](const QString &why) {
        // The gathered values come from earlier lines and are written first. If that fails, its
        // own error is kept, as it concerns an earlier line than why does.
        if (writeChanges())
            *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
        return stop();
    };
    for (int i = 0; i < lines.size(); ++i) {
        lineNumber = i + 1;
        // Trimming also takes off the carriage return that splitting at line feeds leaves behind.
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (!headerSeen) {
            // The header has to be the first line that is neither blank nor a comment, so no key
            // is touched in a file of another kind.
            if (line != header5 && line != header4)
                return fail(QStringLiteral("not a registry file"));
            headerSeen = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            // The gathered values belong to the key that is still open, so they are written before
            // it is closed.
            if (!writeChanges())
                return stop();
            if (current)
                RegCloseKey(current);
            // Cleared before the checks below, as fail would otherwise close the same handle
            // again. It also stays null after a deletion, so value lines under a "[-" key are
            // refused.
            current = nullptr;
            if (!line.endsWith(QLatin1Char(']')))
                return fail(QStringLiteral("unclosed key"));
            const bool remove = line.startsWith(QLatin1String("[-"));
            // Cuts off the brackets and the minus: "[-HKCU\A]" has 9 characters, and the 6 from
            // position 2 are "HKCU\A".
            const QString path = line.mid(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
            if (!isWholeName(path))
                return fail(QStringLiteral("bad key path"));
            HKEY root = nullptr;
            QString subKey;
            QString rootText;
            if (!splitPath(path, &root, &subKey, &rootText))
                return fail(QStringLiteral("unknown root key"));
            // An existing key is opened and a missing one created along with its missing parents.
            // Only this branch sets current.
            const LSTATUS status = remove ? deleteTree(root, subKey, view)
                                          : RegCreateKeyExW(root, wide(subKey).c_str(), 0, nullptr, 0,
                                                            KEY_ALL_ACCESS | view, nullptr, &current, nullptr);
            if (status != ERROR_SUCCESS)
                return fail(statusText(status));
            continue;
        }
        if (!current)
            return fail(QStringLiteral("value outside a key"));
        QString name;
        int at = 0;
        // "@" stands for the key's default value, whose name is empty, so name is left as it is.
        if (line.startsWith(QLatin1Char('@')))
            at = 1;
        else if (!readQuoted(line, &at, &name) || !isWholeName(name))
            return fail(QStringLiteral("bad value name"));
        if (at >= line.size() || line.at(at) != QLatin1Char('='))
            return fail(QStringLiteral("missing \"=\""));
        QString data = line.mid(at + 1).trimmed();
        // Only a list of hex bytes goes on over lines that end in a backslash.
        if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            // "hex:01,\" followed by "  02" is joined to "hex:01,02". The outer index moves past
            // the lines used, while lineNumber stays on the first, so an error names the line
            // where the value began.
            while (data.endsWith(QLatin1Char('\\')) && i + 1 < lines.size()) {
                data.chop(1);
                data += lines.at(++i).trimmed();
            }
        }
        ZPPlatform::RegistryValueChange change;
        change.name = name;
        if (!parseData(data, &change.type, &change.data, &change.remove))
            return fail(QStringLiteral("bad value data"));
        changes.append(change);
        changeLines.append(lineNumber);
    }
    // No key line follows the last values, so they are written here.
    if (!writeChanges())
        return stop();
    if (current)
        RegCloseKey(current);
    // Reached without a header when the text holds nothing but blank lines and comments.
    if (!headerSeen) {
        *error = QStringLiteral("not a registry file");
        return false;
    }
    return true;
}

// True means that all of it was exported. False with content filled means a partial export, with
// the gaps described in problems; false with empty content means no key could be opened.
bool exportKey(const QString &path, bool view32, QByteArray *content, QStringList *problems)
{
    content->clear();
    HKEY root = nullptr;
    QString subKey;
    QString rootText;
    if (!splitPath(path, &root, &subKey, &rootText)) {
        problems->append(QStringLiteral("unknown root key in %1").arg(path));
        return false;
    }
    const REGSAM view = viewFlag(view32);
    // problems may already hold entries from the caller, so only those added from here on count as
    // failures.
    const int problemsBefore = problems->size();
    QString text = header5 + QStringLiteral("\r\n\r\n");
    std::vector<WCHAR> name(valueNameBufferLength);
    bool anyKey = false;
    // Parents before children, in the order of their names; a list of keys
    // still to write rather than recursion, as keys may be 512 levels deep.
    QStringList pending{subKey};
    while (!pending.isEmpty()) {
        // Taken from the end, which makes the list a stack: the sub-keys of a key are written
        // before its next sibling.
        const QString current = pending.takeLast();
        const QString keyPath = current.isEmpty() ? rootText : rootText + QLatin1Char('\\') + current;
        HKEY key = nullptr;
        const LSTATUS status = RegOpenKeyExW(root, wide(current).c_str(), 0, KEY_READ | view, &key);
        // A key that cannot be opened is reported and skipped together with its sub-keys, while
        // the others still pending are written.
        if (status != ERROR_SUCCESS) {
            problems->append(QStringLiteral("%1: %2").arg(keyPath, statusText(status)));
            continue;
        }
        anyKey = true;
        text += QLatin1Char('[') + keyPath + QStringLiteral("]\r\n");
        exportValues(key, keyPath, &name, &text, problems);
        text += QStringLiteral("\r\n");
        const QStringList children = subKeyNames(key, keyPath, problems);
        // Closed before the children are opened, so one key is open at a time however deep the
        // tree is.
        RegCloseKey(key);
        // Added in reverse because the list is taken from its end: children a and b are added as
        // b, a, and a comes off first.
        for (auto child = children.crbegin(); child != children.crend(); ++child) {
            // A name read from a damaged key would open another key, or break the line.
            if (child->contains(QLatin1Char('\\')) || child->contains(QLatin1Char('\n'))) {
                problems->append(QStringLiteral("%1: a sub-key whose name no key can have").arg(keyPath));
                continue;
            }
            pending.append(current.isEmpty() ? *child : current + QLatin1Char('\\') + *child);
        }
    }
    if (!anyKey)
        return false;
    // Two bytes of byte order mark and two for each UTF-16 unit, the form that decodeText
    // recognises by its first bytes.
    content->resize(2 + text.size() * 2);
    (*content)[0] = '\xff';
    (*content)[1] = '\xfe';
    qToLittleEndian<quint16>(text.utf16(), text.size(), content->data() + 2);
    return problems->size() == problemsBefore;
}

} // namespace RegFile

#include "regfile.h"

#include <zpcore/platform/registry.h>

#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtCore/QtEndian>

#include <string>

namespace RegFile {

namespace {

const QString header5 = QStringLiteral("Windows Registry Editor Version 5.00");
const QString header4 = QStringLiteral("REGEDIT4");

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
    if (content.startsWith("\xff\xfe")) {
        const int units = (content.size() - 2) / 2;
        QString text(units, Qt::Uninitialized);
        qFromLittleEndian<quint16>(content.constData() + 2, units, text.data());
        return text;
    }
    if (content.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(content.mid(3));
    return QString::fromUtf8(content);
}

// Joins the lines that a trailing backslash continues (long hex lists).
QStringList logicalLines(const QString &text)
{
    QStringList lines;
    QString current;
    const QStringList physical = text.split(QLatin1Char('\n'));
    for (QString line : physical) {
        line = line.trimmed();
        const bool continues = line.endsWith(QLatin1Char('\\'));
        if (continues)
            line.chop(1);
        current += line;
        if (!continues) {
            lines.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

// Reads a quoted text with \\ and \" escapes from position *at.
bool readQuoted(const QString &line, int *at, QString *text)
{
    if (*at >= line.size() || line.at(*at) != QLatin1Char('"'))
        return false;
    text->clear();
    for (int i = *at + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            text->append(line.at(++i));
        } else if (c == QLatin1Char('"')) {
            *at = i + 1;
            return true;
        } else {
            text->append(c);
        }
    }
    return false;
}

QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool parseHex(const QString &text, QByteArray *bytes)
{
    bytes->clear();
    const QString compact = QString(text).remove(QLatin1Char(' ')).remove(QLatin1Char('\t'));
    if (compact.isEmpty())
        return true;
    for (const QString &part : compact.split(QLatin1Char(','))) {
        bool ok = false;
        const uint value = part.toUInt(&ok, 16);
        if (!ok || value > 255 || part.size() > 2)
            return false;
        bytes->append(char(value));
    }
    return true;
}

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
        if (!readQuoted(data, &at, &text) || at != data.size())
            return false;
        *type = REG_SZ;
        *bytes = utf16Bytes(text);
        return true;
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QString digits = data.mid(6);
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
        const int close = data.indexOf(QLatin1String("):"));
        bool ok = false;
        *type = close > 4 ? data.mid(4, close - 4).toUInt(&ok, 16) : 0;
        return ok && parseHex(data.mid(close + 2), bytes);
    }
    return false;
}

QStringList subKeyNames(HKEY key)
{
    QStringList names;
    WCHAR name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.append(QString::fromWCharArray(name, int(length)));
    }
    return names;
}

LSTATUS deleteTree(HKEY root, const QString &subKey, REGSAM view)
{
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(root, wide(subKey).c_str(), 0, KEY_READ | view, &key);
    if (status != ERROR_SUCCESS)
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    const QStringList children = subKeyNames(key);
    RegCloseKey(key);
    for (const QString &child : qAsConst(children)) {
        status = deleteTree(root, subKey + QLatin1Char('\\') + child, view);
        if (status != ERROR_SUCCESS)
            return status;
    }
    return RegDeleteKeyExW(root, wide(subKey).c_str(), view, 0);
}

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
            if (utf16Bytes(text) == data)
                return left + QLatin1Char('=') + quoted(text);
        }
    }
    if (type == REG_DWORD && data.size() == 4)
        return left + QStringLiteral("=dword:%1").arg(qFromLittleEndian<quint32>(data.constData()), 8, 16, QLatin1Char('0'));
    QStringList hex;
    for (const char byte : data)
        hex.append(QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')));
    const QString prefix = type == REG_BINARY ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(type, 0, 16);
    return left + QLatin1Char('=') + prefix + hex.join(QLatin1Char(','));
}

bool exportTree(HKEY root, const QString &rootText, const QString &subKey, REGSAM view, QString *out,
                QString *error)
{
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, wide(subKey).c_str(), 0, KEY_READ | view, &key);
    if (status != ERROR_SUCCESS) {
        *error = QStringLiteral("%1\\%2: %3").arg(rootText, subKey, statusText(status));
        return false;
    }
    *out += QLatin1Char('[') + rootText + (subKey.isEmpty() ? QString() : QLatin1Char('\\') + subKey)
            + QStringLiteral("]\r\n");
    WCHAR name[16384];
    QByteArray data;
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = 16384;
        DWORD type = 0;
        DWORD size = 0;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        data.resize(int(size));
        nameLength = 16384;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size)
                != ERROR_SUCCESS)
            break;
        *out += formatValue(QString::fromWCharArray(name, int(nameLength)), type, data) + QStringLiteral("\r\n");
    }
    *out += QStringLiteral("\r\n");
    const QStringList children = subKeyNames(key);
    RegCloseKey(key);
    for (const QString &child : qAsConst(children)) {
        const QString path = subKey.isEmpty() ? child : subKey + QLatin1Char('\\') + child;
        if (!exportTree(root, rootText, path, view, out, error))
            return false;
    }
    return true;
}

} // namespace

bool import(const QByteArray &content, bool view32, QString *error)
{
    const REGSAM view = viewFlag(view32);
    const QStringList lines = logicalLines(decodeText(content));
    int lineNumber = 0;
    bool headerSeen = false;
    HKEY current = nullptr;
    auto fail = [&](const QString &why) {
        *error = QStringLiteral("line %1: %2").arg(lineNumber).arg(why);
        if (current)
            RegCloseKey(current);
        return false;
    };
    for (const QString &rawLine : lines) {
        ++lineNumber;
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (!headerSeen) {
            if (line != header5 && line != header4)
                return fail(QStringLiteral("not a registry file"));
            headerSeen = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (current)
                RegCloseKey(current);
            current = nullptr;
            if (!line.endsWith(QLatin1Char(']')))
                return fail(QStringLiteral("unclosed key"));
            const bool remove = line.startsWith(QLatin1String("[-"));
            const QString path = line.mid(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
            HKEY root = nullptr;
            QString subKey;
            QString rootText;
            if (!splitPath(path, &root, &subKey, &rootText))
                return fail(QStringLiteral("unknown root key"));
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
        if (line.startsWith(QLatin1Char('@')))
            at = 1;
        else if (!readQuoted(line, &at, &name))
            return fail(QStringLiteral("bad value name"));
        if (at >= line.size() || line.at(at) != QLatin1Char('='))
            return fail(QStringLiteral("missing \"=\""));
        DWORD type = REG_NONE;
        QByteArray bytes;
        bool remove = false;
        if (!parseData(line.mid(at + 1).trimmed(), &type, &bytes, &remove))
            return fail(QStringLiteral("bad value data"));
        const std::wstring valueName = wide(name);
        const LSTATUS status = remove ? RegDeleteValueW(current, valueName.c_str())
                                      : RegSetValueExW(current, valueName.c_str(), 0, type,
                                                       reinterpret_cast<const BYTE *>(bytes.constData()),
                                                       DWORD(bytes.size()));
        if (status != ERROR_SUCCESS && !(remove && status == ERROR_FILE_NOT_FOUND))
            return fail(statusText(status));
    }
    if (current)
        RegCloseKey(current);
    if (!headerSeen) {
        *error = QStringLiteral("not a registry file");
        return false;
    }
    return true;
}

bool exportKey(const QString &path, bool view32, QByteArray *content, QString *error)
{
    HKEY root = nullptr;
    QString subKey;
    QString rootText;
    if (!splitPath(path, &root, &subKey, &rootText)) {
        *error = QStringLiteral("unknown root key in %1").arg(path);
        return false;
    }
    QString text = header5 + QStringLiteral("\r\n\r\n");
    if (!exportTree(root, rootText, subKey, viewFlag(view32), &text, error))
        return false;
    content->resize(2 + text.size() * 2);
    (*content)[0] = '\xff';
    (*content)[1] = '\xfe';
    qToLittleEndian<quint16>(text.utf16(), text.size(), content->data() + 2);
    return true;
}

} // namespace RegFile

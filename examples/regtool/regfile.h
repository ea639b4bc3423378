#ifndef ZPREG_REGFILE_H
#define ZPREG_REGFILE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

// Registry text files (.reg, "Windows Registry Editor Version 5.00" and
// "REGEDIT4") read into and written from the registry, in its 64-bit view
// unless view32 is set: paths are taken as written, Wow6432Node included.
namespace RegFile {

// Applies a file's keys and values; on failure error names the line, and
// what came before that line has been applied.
bool import(const QByteArray &content, bool view32, QString *error);

// The key and everything below it, as UTF-16 text with a byte-order mark.
// What cannot be exported (a damaged key or values, a name that no line can
// hold) is left out and described in problems, and the result is false;
// content is empty when the key itself cannot be read.
bool exportKey(const QString &path, bool view32, QByteArray *content, QStringList *problems);

} // namespace RegFile

#endif // ZPREG_REGFILE_H

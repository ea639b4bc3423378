#ifndef ZPCORE_MULTIPARTFORM_P_H
#define ZPCORE_MULTIPARTFORM_P_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>

struct MHD_Connection;

using FormFields = QList<QPair<QByteArray, QByteArray>>;

// libmicrohttpd's multipart reader keeps this much of a body at a time; the
// boundary has to fit in it twice.
const int multipartReaderBuffer = 16 * 1024;

// Where libmicrohttpd's multipart reader ends the form in body, just past its
// closing "--"; -1 when it would not come to that end, when a header line
// that it reads holds a NUL (it reads names as C strings, which a NUL cuts),
// or when a part holds nested parts.
int multipartFormEnd(const QByteArray &body, const QByteArray &boundary);

// Reads the request's multipart form with libmicrohttpd, every field in
// order; false when the form cannot be read whole, a part's header lines hold
// a NUL or a part holds nested parts.
bool readMultipartForm(MHD_Connection *connection, const QByteArray &body, FormFields &fields);

#endif // ZPCORE_MULTIPARTFORM_P_H

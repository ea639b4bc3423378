/*
 * Copies a received protobuf record into a QObject tree that holds its own data. toParameter fills
 * one list per value type, then passes each nested list to GenericList::toParameter, which calls
 * back here for its entries, so the two recurse until a record has no nested lists. Every object
 * gets its container as parent, so deleting the outermost record frees the whole tree.
 */
#include "generic.h"
#include "genericlist.h"
#include "pbmessage.h"
#include "wiretext_p.h"

namespace ZPModel {

namespace {

// Converts entry by entry, since a protobuf repeated field is not a QList; order is kept and an
// empty field gives an empty list.
template <typename T, typename Field>
QList<T> listFromField(const Field &field)
{
    QList<T> list;
    list.reserve(field.size());
    for (const auto &entry : field)
        list.append(T(entry));
    return list;
}

} // namespace

Generic::Generic(QObject *parent)
    : Base(parent)
{
}

Generic::~Generic() = default;

QStringList Generic::s() const { return m_s; }
void Generic::setS(QStringList s) { m_s = std::move(s); }
QList<bool> Generic::b() const { return m_b; }
void Generic::setB(QList<bool> b) { m_b = std::move(b); }
QList<int> Generic::i32() const { return m_i32; }
void Generic::setI32(QList<int> i32) { m_i32 = std::move(i32); }
QList<qint64> Generic::i64() const { return m_i64; }
void Generic::setI64(QList<qint64> i64) { m_i64 = std::move(i64); }
QList<double> Generic::d() const { return m_d; }
void Generic::setD(QList<double> d) { m_d = std::move(d); }
QList<float> Generic::f() const { return m_f; }
void Generic::setF(QList<float> f) { m_f = std::move(f); }
QList<GenericList *> Generic::gl() const { return m_gl; }
void Generic::setGl(QList<GenericList *> gl) { m_gl = std::move(gl); }

Base *Generic::toParameter(const ___generic *message, QObject *parent)
{
    auto *generic = new Generic(parent);

    generic->m_s.reserve(message->s_size());
    // Texts need a conversion from std::string, so they cannot go through listFromField.
    for (const std::string &text : message->s())
        generic->m_s.append(textFromWire(text));
    generic->m_b = listFromField<bool>(message->b());
    generic->m_i32 = listFromField<int>(message->i32());
    generic->m_i64 = listFromField<qint64>(message->i64());
    generic->m_d = listFromField<double>(message->d());
    generic->m_f = listFromField<float>(message->f());

    // The nested-record field g has no counterpart here and is dropped.
    generic->m_gl.reserve(message->gl_size());
    // The cast holds because GenericList::toParameter creates a GenericList and returns it as
    // Base.
    for (const ___genericlist &list : message->gl())
        generic->m_gl.append(static_cast<GenericList *>(GenericList::toParameter(&list, generic)));

    return generic;
}

} // namespace ZPModel

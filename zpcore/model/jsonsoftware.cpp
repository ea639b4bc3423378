/*
 * Stores and returns two lists of pointers; replacing a list deletes nothing, so whoever made the
 * objects must keep them alive while they are listed.
 */
#include "jsonsoftware.h"

namespace ZPModel {

JsonSoftWare::JsonSoftWare() = default;

JsonSoftWare::~JsonSoftWare() = default;

QList<Software *> JsonSoftWare::softs() const { return m_softs; }
void JsonSoftWare::setSofts(QList<Software *> softs) { m_softs = std::move(softs); }
QList<SoftwareCategory *> JsonSoftWare::catetories() const { return m_catetories; }
void JsonSoftWare::setCatetories(QList<SoftwareCategory *> catetories) { m_catetories = std::move(catetories); }

} // namespace ZPModel

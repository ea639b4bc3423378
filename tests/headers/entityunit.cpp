// Includes nothing of the library but the model's header.
#include <zpcore/model/entity.h>

#include "headerunits.h"

#include <QtCore/QDateTime>

// Returns the class names in the order of the array, with the list class last. The test compares
// the whole list, so a change of order here needs the same change there.
QStringList entityUnitClasses()
{
    // Parent of the objects made below: they are deleted with it when the function returns.
    QObject owner;
    const QObject *objects[] = {new ZPModel::Integer(7, &owner), new ZPModel::Integer64(7, &owner),
                                new ZPModel::Boolean(true, &owner),
                                new ZPModel::String(QStringLiteral("x"), &owner),
                                new ZPModel::DateTime(QDateTime::currentDateTimeUtc(), &owner),
                                new ZPModel::Generic(&owner), new ZPModel::GenericList(&owner),
                                new ZPModel::User(&owner), new ZPModel::App(&owner),
                                new ZPModel::AppCategory(&owner), new ZPModel::AppCategories(&owner),
                                new ZPModel::Software(&owner), new ZPModel::Softwares(&owner),
                                new ZPModel::SoftwareCategory(&owner),
                                new ZPModel::SoftwareCategories(&owner)};
    ZPModel::JsonSoftWare lists;
    QStringList names;
    for (const QObject *object : objects) {
        // An object whose class does not derive from Base is left out of the names, so the test's
        // comparison also shows a lost base class.
        if (object->inherits(ZPModel::Base::staticMetaObject.className()))
            names << QString::fromLatin1(object->metaObject()->className());
    }
    names << QString::fromLatin1(lists.metaObject()->className());
    return names;
}

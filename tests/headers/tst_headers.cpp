/*
 * Checks that one header of the library is enough to use the classes it stands for. The compiler
 * and the linker do much of the work through the separate unit files; the tests then compare the
 * class names those units report, in a fixed order, with the expected lists.
 */
#include "headerunits.h"

#include <QtTest/QtTest>

// A host includes a source unit's header and gets every class of the unit.
class tst_Headers : public QObject
{
    Q_OBJECT

private slots:
    void socketClient()
    {
        QCOMPARE(socketClientUnitClasses(),
                 QStringList({"ZPModel::Message", "ZPModel::Parameters", "SocketClient"}));
    }

    void entity()
    {
        QCOMPARE(entityUnitClasses(),
                 QStringList({"ZPModel::Integer", "ZPModel::Integer64", "ZPModel::Boolean", "ZPModel::String",
                              "ZPModel::DateTime", "ZPModel::Generic", "ZPModel::GenericList", "ZPModel::User",
                              "ZPModel::App", "ZPModel::AppCategory", "ZPModel::AppCategories",
                              "ZPModel::Software", "ZPModel::Softwares", "ZPModel::SoftwareCategory",
                              "ZPModel::SoftwareCategories", "ZPModel::JsonSoftWare"}));
    }
};

QTEST_GUILESS_MAIN(tst_Headers)
#include "tst_headers.moc"

/*
 * Exercises the value classes from the outside: the constructors their meta-objects list, the
 * protobuf record each builds, what a clone carries over and who owns a record placed in a list. A
 * slot whose name ends in _data fills a table, and QtTest then runs its partner slot once for each
 * row, with QFETCH reading the columns by name. Slots build their own objects and share no state,
 * so none depends on another having run. Raw pointers from clone() and toMessage() go straight to
 * a smart pointer or a parent, which frees them at the end of the slot.
 */
#include <zpcore/model/boolean.h>
#include <zpcore/model/datetime.h>
#include <zpcore/model/generic.h>
#include <zpcore/model/genericlist.h>
#include <zpcore/model/integer.h>
#include <zpcore/model/integer64.h>
#include <zpcore/model/pbmessage.h>
#include <zpcore/model/string.h>

#include <QtTest/QtTest>

#include <memory>

using namespace ZPModel;

// The test tables keep their cells by metatype, so addColumn() and QFETCH need both types declared
// before the class uses them.
Q_DECLARE_METATYPE(const QMetaObject *)
Q_DECLARE_METATYPE(QSharedPointer<ZPModel::Base>)

class tst_ValueObjects : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void invokableConstructors_data();
    void invokableConstructors();
    void toMessageByClass();
    void cloneCopiesPropertiesAndObjectName_data();
    void cloneCopiesPropertiesAndObjectName();
    void cloneParentAndDynamicProperties();
    void cloneWithoutParameterlessConstructor();
    void cloneGenericRecords();
    void genericListProperties();
    void addGenericTakesOwnership();
    void settersDoNotOwn();
};

void tst_ValueObjects::defaults()
{
    QCOMPARE(Integer().value(), 0);
    QCOMPARE(Integer64().value(), qint64(0));
    QCOMPARE(Boolean().value(), false);
    QVERIFY(String().value().isEmpty());
    // isEmpty() is also true for a null QString, so this second check is what tells an empty
    // default from a null one.
    QVERIFY(!String().value().isNull());

    const Generic generic;
    QVERIFY(generic.s().isEmpty() && generic.b().isEmpty() && generic.i32().isEmpty());
    QVERIFY(generic.i64().isEmpty() && generic.d().isEmpty() && generic.f().isEmpty());
    QVERIFY(generic.gl().isEmpty());
    QVERIFY(GenericList().value().isEmpty());
}

void tst_ValueObjects::invokableConstructors_data()
{
    QTest::addColumn<const QMetaObject *>("meta");
    QTest::addColumn<QStringList>("constructors");

    // moc lists a constructor with default arguments once for each number of arguments it can
    // take, longest first, so the order inside each list is part of what is compared.
    QTest::newRow("Integer") << &Integer::staticMetaObject
                             << QStringList{"Integer(int,QObject*)", "Integer(int)", "Integer()"};
    // Qt 5's moc spells qint64 as qlonglong in signatures.
    QTest::newRow("Integer64") << &Integer64::staticMetaObject
                               << QStringList{"Integer64(qlonglong,QObject*)", "Integer64(qlonglong)", "Integer64()"};
    QTest::newRow("Boolean") << &Boolean::staticMetaObject
                             << QStringList{"Boolean(bool,QObject*)", "Boolean(bool)", "Boolean()"};
    QTest::newRow("String") << &String::staticMetaObject
                            << QStringList{"String(QString,QObject*)", "String(QString)", "String()"};
    // The absent DateTime() entry goes together with cloneWithoutParameterlessConstructor, where
    // cloning a DateTime gives null.
    QTest::newRow("DateTime has no parameterless one")
        << &DateTime::staticMetaObject << QStringList{"DateTime(QDateTime,QObject*)", "DateTime(QDateTime)"};
    QTest::newRow("Generic") << &Generic::staticMetaObject << QStringList{"Generic(QObject*)", "Generic()"};
    QTest::newRow("GenericList") << &GenericList::staticMetaObject
                                 << QStringList{"GenericList(QObject*)", "GenericList()"};
    QTest::newRow("Base is not creatable") << &Base::staticMetaObject << QStringList();
}

void tst_ValueObjects::invokableConstructors()
{
    QFETCH(const QMetaObject *, meta);
    QFETCH(QStringList, constructors);

    QStringList listed;
    for (int i = 0; i < meta->constructorCount(); ++i)
        listed << QString::fromLatin1(meta->constructor(i).methodSignature());
    // Comparing whole lists catches an extra or reordered constructor as well as a missing one.
    QCOMPARE(listed, constructors);
    QVERIFY(QByteArray(meta->className()).startsWith("ZPModel::"));
}

void tst_ValueObjects::toMessageByClass()
{
    Integer integer(-5);
    // The record arrives as a raw pointer to the protobuf base class. The unique_ptr takes it
    // over, and each later reset() frees the record before it.
    std::unique_ptr<google::protobuf::Message> record(integer.toMessage());
    QVERIFY(dynamic_cast<___int32 *>(record.get()));
    QCOMPARE(static_cast<___int32 *>(record.get())->value(), -5);

    // These three bytes are the UTF-8 form of one character, U+4E2D. Getting the same bytes back
    // shows that the record holds UTF-8 and not one byte per character.
    String text(QString::fromUtf8("\xe4\xb8\xad"));
    record.reset(text.toMessage());
    QCOMPARE(QByteArray::fromStdString(static_cast<___string *>(record.get())->value()),
             QByteArray("\xe4\xb8\xad"));

    Boolean boolean(true);
    record.reset(boolean.toMessage());
    QVERIFY(static_cast<___bool *>(record.get())->value());

    Generic generic;
    generic.setS({QStringLiteral("not sent")});
    record.reset(generic.toMessage());
    QVERIFY(dynamic_cast<___generic *>(record.get()));
    // The string set above does not reach the record: with no field filled, a ___generic
    // serializes to zero bytes.
    QCOMPARE(record->ByteSizeLong(), size_t(0));

    GenericList list;
    record.reset(list.toMessage());
    QVERIFY(dynamic_cast<___genericlist *>(record.get()));

    Integer64 wide(5);
    // Integer64 and DateTime answer with null, so a caller must test the result before using it.
    QVERIFY(!wide.toMessage());
    DateTime date(QDateTime::currentDateTime());
    QVERIFY(!date.toMessage());
}

void tst_ValueObjects::cloneCopiesPropertiesAndObjectName_data()
{
    QTest::addColumn<QSharedPointer<Base>>("source");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("Integer") << QSharedPointer<Base>(new Integer(7)) << QVariant(7);
    // 1 << 40 does not fit in 32 bits, so a clone that passed the value through an int would lose
    // it.
    QTest::newRow("Integer64") << QSharedPointer<Base>(new Integer64(1LL << 40)) << QVariant(qint64(1LL << 40));
    QTest::newRow("Boolean") << QSharedPointer<Base>(new Boolean(true)) << QVariant(true);
    QTest::newRow("String") << QSharedPointer<Base>(new String(QStringLiteral("abc"))) << QVariant(QStringLiteral("abc"));
}

void tst_ValueObjects::cloneCopiesPropertiesAndObjectName()
{
    QFETCH(QSharedPointer<Base>, source);
    QFETCH(QVariant, value);

    source->setObjectName(QStringLiteral("named"));
    // The parent owns the copy and deletes it when the slot returns.
    QObject parent;
    Base *copy = source->clone(&parent);
    QVERIFY(copy);
    QVERIFY(copy != source.data());
    // clone() returns a Base pointer, so equal meta-objects are the proof that the copy has the
    // same concrete class as its source.
    QCOMPARE(copy->metaObject(), source->metaObject());
    QCOMPARE(copy->parent(), &parent);
    QCOMPARE(copy->objectName(), QStringLiteral("named"));
    QCOMPARE(copy->property("value"), value);
}

void tst_ValueObjects::cloneParentAndDynamicProperties()
{
    QObject sourceParent;
    auto *source = new Integer(3, &sourceParent);
    // Setting an undeclared name creates a dynamic property and returns false, which is why the
    // result is not checked. The clone is expected to leave such properties behind.
    source->setProperty("undeclared", 1);

    std::unique_ptr<Base> copy(source->clone(nullptr));
    QVERIFY(copy);
    QVERIFY(!copy->parent());
    QCOMPARE(source->parent(), &sourceParent);
    QVERIFY(!copy->property("undeclared").isValid());
}

void tst_ValueObjects::cloneWithoutParameterlessConstructor()
{
    DateTime date(QDateTime::currentDateTime());
    QObject parent;
    QVERIFY(!date.clone(&parent));
    // A clone that gives null must not leave a half-made child on the parent either.
    QVERIFY(parent.children().isEmpty());
}

void tst_ValueObjects::cloneGenericRecords()
{
    GenericList source;
    for (int i = 0; i < 2; ++i) {
        auto *record = new Generic;
        // The records differ on purpose: the first holds "s0" and {0, 1}, the second "s1" and {1,
        // 2}, so a copy that mixed up their order would be noticed.
        record->setS({QStringLiteral("s%1").arg(i)});
        record->setI32({i, i + 1});
        record->setB({true});
        source.addGeneric(record);
    }

    std::unique_ptr<Base> copyBase(source.clone(nullptr));
    auto *copy = qobject_cast<GenericList *>(copyBase.get());
    QVERIFY(copy);
    QCOMPARE(copy->value().size(), 2);
    for (int i = 0; i < 2; ++i) {
        Generic *record = copy->value().at(i);
        // The copy is deep. With shared pointers, one list would be left with dangling records
        // once the other was destroyed, so each record must be new and have the cloned list as its
        // parent.
        QVERIFY(record != source.value().at(i));
        QCOMPARE(record->parent(), copy);
        QCOMPARE(record->s(), QStringList{QStringLiteral("s%1").arg(i)});
        QCOMPARE(record->i32(), (QList<int>{i, i + 1}));
        QCOMPARE(record->b(), QList<bool>{true});
    }
    // Cloning must not move the source's own records to another parent.
    QCOMPARE(source.value().at(0)->parent(), &source);

    // After a clone the list property reads through the property interface.
    const QVariant value = source.property("value");
    QVERIFY(value.isValid());
    QCOMPARE(value.value<QList<Generic *>>(), source.value());
}

void tst_ValueObjects::genericListProperties()
{
    const QMetaObject &meta = Generic::staticMetaObject;
    const QList<QByteArray> names = {"s", "b", "i32", "i64", "d", "f", "gl"};
    const QList<QByteArray> types = {"QStringList", "QList<bool>", "QList<int>", "QList<qint64>",
                                     "QList<double>", "QList<float>", "QList<GenericList*>"};
    for (int i = 0; i < names.size(); ++i) {
        // An unknown name gives index -1, and property(-1) is an invalid property, so the
        // isValid() check covers a misspelt or missing name.
        const QMetaProperty property = meta.property(meta.indexOfProperty(names.at(i)));
        QVERIFY(property.isValid());
        QCOMPARE(QByteArray(property.typeName()), types.at(i));
        QVERIFY(property.isWritable());
        QVERIFY(!property.hasNotifySignal());
    }

    Generic generic;
    // setProperty() returns true only for a declared property that accepted the value, so a
    // dynamic property created by mistake would fail here.
    QVERIFY(generic.setProperty("s", QStringList{QStringLiteral("a")}));
    QCOMPARE(generic.s(), QStringList{QStringLiteral("a")});
}

void tst_ValueObjects::addGenericTakesOwnership()
{
    QObject elsewhere;
    auto *list = new GenericList;
    // The record starts under another parent to show that addGeneric() moves it. QPointer turns
    // null when the object is destroyed, which makes the deletion visible below.
    QPointer<Generic> record = new Generic(&elsewhere);
    list->addGeneric(record);
    // The same record added twice is listed twice, while the null added next is ignored, so three
    // calls leave two entries.
    list->addGeneric(record);
    list->addGeneric(nullptr);

    QCOMPARE(record->parent(), list);
    QCOMPARE(list->value(), (QList<Generic *>{record, record}));

    // A QObject is a child of its parent once, however often the list names it, so the double
    // entry does not lead to a double delete.
    delete list;
    QVERIFY(record.isNull());
}

void tst_ValueObjects::settersDoNotOwn()
{
    QObject owner;
    QPointer<Generic> record = new Generic(&owner);
    QPointer<GenericList> nested = new GenericList(&owner);

    auto *list = new GenericList;
    // Unlike addGeneric(), setValue() and setGl() only store the pointers. The parent stays as it
    // was, and the caller must keep the objects alive while the list refers to them.
    list->setValue({record});
    auto *generic = new Generic;
    generic->setGl({nested});
    QCOMPARE(record->parent(), &owner);
    QCOMPARE(nested->parent(), &owner);

    delete list;
    delete generic;
    QVERIFY(!record.isNull());
    QVERIFY(!nested.isNull());
}

QTEST_GUILESS_MAIN(tst_ValueObjects)
#include "tst_valueobjects.moc"

// The classes of ROOT\CIMV2: their definitions and where their instances come from.

#include "wbem_p.h"
#include "hardware_p.h"

#include <QtCore/QHash>

#include <pwd.h>
#include <unistd.h>

namespace ZPPlatform {
namespace Wbem {

namespace {

// Collects the class definitions into one shared list and looks classes up in it by name. Each
// hardware table entry becomes a ClassDef whose instances callback asks hardwareInstances afresh
// on each call, while Process and Environment hand in definitions of their own. findClass walks
// that list; parameters, derivationOf and currentUserName are helpers that the providers use to
// describe themselves and to check who is calling.
ClassDefPtr hardwareClass(const HardwareClass &hardware)
{
    auto definition = std::make_shared<ClassDef>();
    definition->name = hardware.name;
    definition->derivation = derivationOf(hardware.name);
    definition->keys = hardware.keys;
    for (const HardwareProperty &property : hardware.properties)
        definition->properties.append({property.name, CIMTYPE(property.cimType)});
    // The callback outlives this call, so it captures its own copy of the name, not the reference
    // to the table entry.
    const QString name = hardware.name;
    definition->instances = [name] { return hardwareInstances(name); };
    return definition;
}

const QVector<ClassDefPtr> &namespaceClasses()
{
    // Built on first use and shared from then on; C++ runs the initialiser of a local static once
    // even when several threads arrive together.
    static const QVector<ClassDefPtr> classes = [] {
        QVector<ClassDefPtr> all;
        for (const HardwareClass &hardware : hardwareClasses())
            all.append(hardwareClass(hardware));
        all.append(Process::definition());
        all.append(Environment::definition());
        return all;
    }();
    return classes;
}

} // namespace

// The result has no keys, so an instance spawned from it has a null __RELPATH.
ClassDefPtr parameters(QVector<PropertyDef> properties)
{
    auto definition = std::make_shared<ClassDef>();
    definition->name = QStringLiteral("__PARAMETERS");
    definition->properties = std::move(properties);
    return definition;
}

QString currentUserName()
{
    // A user without a passwd entry is named by number, for example BOX\1000. Environment's store
    // compares UserName with this whole string, so its form is part of the write check.
    const struct passwd *account = ::getpwuid(::geteuid());
    return serverName() + QLatin1Char('\\')
        + (account ? QString::fromLocal8Bit(account->pw_name) : QString::number(::geteuid()));
}

QStringList derivationOf(const QString &className)
{
    // Ancestors run from the direct parent to the root, because systemValue takes the first as
    // __SUPERCLASS and the last as __DYNASTY: CIM_Process and CIM_ManagedSystemElement for
    // Win32_Process.
    static const QHash<QString, QStringList> derivations = {
        {QStringLiteral("Win32_BIOS"),
         {QStringLiteral("CIM_BIOSElement"), QStringLiteral("CIM_SoftwareElement"),
          QStringLiteral("CIM_LogicalElement"), QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_Processor"),
         {QStringLiteral("CIM_Processor"), QStringLiteral("CIM_LogicalDevice"), QStringLiteral("CIM_LogicalElement"),
          QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_DiskDrive"),
         {QStringLiteral("CIM_DiskDrive"), QStringLiteral("CIM_MediaAccessDevice"),
          QStringLiteral("CIM_LogicalDevice"), QStringLiteral("CIM_LogicalElement"),
          QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_DisplayConfiguration"), {QStringLiteral("CIM_Setting")}},
        {QStringLiteral("Win32_NetworkAdapter"),
         {QStringLiteral("CIM_NetworkAdapter"), QStringLiteral("CIM_LogicalDevice"),
          QStringLiteral("CIM_LogicalElement"), QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_PhysicalMemory"),
         {QStringLiteral("CIM_PhysicalMemory"), QStringLiteral("CIM_Chip"), QStringLiteral("CIM_PhysicalComponent"),
          QStringLiteral("CIM_PhysicalElement"), QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_Process"),
         {QStringLiteral("CIM_Process"), QStringLiteral("CIM_LogicalElement"),
          QStringLiteral("CIM_ManagedSystemElement")}},
        {QStringLiteral("Win32_Environment"),
         {QStringLiteral("CIM_SystemResource"), QStringLiteral("CIM_LogicalElement"),
          QStringLiteral("CIM_ManagedSystemElement")}},
    };
    // A class without an entry gets an empty list and so counts as a root class.
    return derivations.value(className);
}

ClassDefPtr findClass(const QString &name)
{
    for (const ClassDefPtr &definition : namespaceClasses()) {
        // Class names match without regard to case; an unknown name gives null, which callers have
        // to check.
        if (definition->name.compare(name, Qt::CaseInsensitive) == 0)
            return definition;
    }
    return nullptr;
}

} // namespace Wbem
} // namespace ZPPlatform

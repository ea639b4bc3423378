// zpmsgpeer: a message server for trying the library out on this machine.
//
//   zpmsgpeer --cert server.pem --key server.key --ca ca.pem --accounts FILE
//             [--host 127.0.0.1] [--port 5386] [--rule TYPE:OPTION[,OPTION...]]... [--verbose]
//
// FILE holds one account a line: customer alias, user name and password,
// separated by white space. A rule changes how requests of one type are
// answered: delay=MS, drop, extra, split=BYTES/MS, close, length=N, short=N
// (a frame of N bytes, too short for a type, before the reply), pad=BYTES,
// list=N/BYTES (the first record a generic list of N entries, each holding
// one text of BYTES bytes, or nothing for 0).

#include "messagepeer.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtNetwork/QHostAddress>

namespace {

// Reads one TYPE:OPTION,... text into rule, which the caller passes in with its defaults so that
// options not named keep them. "6006:delay=500,extra" gives type 6006, delay 500 and extra true.
// It stops at the first bad option and returns false, with the options before it already applied,
// so a rule must not be used after a failure.
bool parseRule(const QString &text, qint32 *type, ZPPeer::ReplyRule *rule)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    bool ok = false;
    *type = text.left(colon).toInt(&ok);
    // Both tests are needed: without a colon, left(-1) returns the whole text, so a bare "6006"
    // would still pass as a number.
    if (colon < 0 || !ok)
        return false;
    // Empty parts are skipped, so "6006:" is accepted and yields a rule with nothing but defaults.
    const QStringList options = text.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &option : options) {
        const QString name = option.section(QLatin1Char('='), 0, 0);
        // Takes everything behind the first equals sign; an option without one gets an empty
        // value, which toInt refuses. The flags drop, extra and close don't look at their value.
        const QString value = option.section(QLatin1Char('='), 1);
        // Set again for each option, because the flag branches don't touch it and count as good.
        ok = true;
        if (name == QLatin1String("delay")) {
            rule->delay = value.toInt(&ok);
        } else if (name == QLatin1String("drop")) {
            rule->drop = true;
        } else if (name == QLatin1String("extra")) {
            rule->extra = true;
        } else if (name == QLatin1String("close")) {
            rule->close = true;
        } else if (name == QLatin1String("split")) {
            // Each toInt overwrites its flag, so the second number needs its own; otherwise a good
            // gap would hide a bad size. "split=100/20" sets 100 bytes and 20 ms, while
            // "split=100" fails on the empty gap.
            bool gapOk = false;
            rule->splitBytes = value.section(QLatin1Char('/'), 0, 0).toInt(&ok);
            rule->splitGap = value.section(QLatin1Char('/'), 1).toInt(&gapOk);
            ok = ok && gapOk;
        } else if (name == QLatin1String("short")) {
            rule->shortFrame = value.toInt(&ok);
            // Zero is a real choice here, a frame of no bytes, which is why the rule's unset value
            // is -1. Four bytes or more would have room for a type.
            ok = ok && rule->shortFrame >= 0 && rule->shortFrame < 4;
        } else if (name == QLatin1String("list")) {
            bool textOk = false;
            rule->listEntries = value.section(QLatin1Char('/'), 0, 0).toInt(&ok);
            rule->entryText = value.section(QLatin1Char('/'), 1).toInt(&textOk);
            // "list=3/0" is valid and means three entries without text; negative numbers are
            // refused because -1 entries stands for no list at all.
            ok = ok && textOk && rule->listEntries >= 0 && rule->entryText >= 0;
        } else if (name == QLatin1String("pad")) {
            rule->padding = value.toInt(&ok);
        } else if (name == QLatin1String("length")) {
            // A separate flag marks the field as set, since any number, zero and negative ones
            // included, can be asked for as the length.
            rule->badLength = true;
            rule->lengthField = value.toInt(&ok);
        } else {
            ok = false;
        }
        if (!ok)
            return false;
    }
    return true;
}

// Adds accounts to the catalogue while it reads, so on a bad line the accounts above it have
// already been added. The caller gives up in that case and never serves the partial set.
bool readAccounts(const QString &path, ZPPeer::PeerCatalogue *catalogue, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream in(&file);
    // Without this the stream would decode with the locale's codec, and names outside ASCII would
    // depend on the machine.
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        // Skipping empty parts absorbs leading and trailing blanks, and makes a blank line come
        // out as no fields at all.
        const QStringList fields = in.readLine().split(QRegExp(QStringLiteral("\\s+")),
                                                       Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        // White space is the separator and there is no quoting, so neither an alias, a user name
        // nor a password can contain any.
        if (fields.size() != 3) {
            *error = QStringLiteral("%1: a line needs customer alias, user name and password").arg(path);
            return false;
        }
        catalogue->addAccount(fields.at(0), fields.at(1), fields.at(2));
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zpmsgpeer"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A message server for the zpcore message client."));
    parser.addHelpOption();
    const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("Address to listen on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on."),
                                        QStringLiteral("port"), QStringLiteral("5386"));
    const QCommandLineOption certOption(QStringLiteral("cert"), QStringLiteral("Server certificate (PEM)."),
                                        QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("Server RSA private key (PEM)."),
                                       QStringLiteral("file"));
    const QCommandLineOption caOption(QStringLiteral("ca"),
                                      QStringLiteral("CA certificate that signs client certificates (PEM)."),
                                      QStringLiteral("file"));
    const QCommandLineOption accountsOption(QStringLiteral("accounts"),
                                            QStringLiteral("File of accounts: alias, user name, password a line."),
                                            QStringLiteral("file"));
    const QCommandLineOption ruleOption(QStringLiteral("rule"),
                                        QStringLiteral("How to answer one request type, e.g. 6006:delay=500,extra."),
                                        QStringLiteral("rule"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"), QStringLiteral("Report every frame."));
    parser.addOptions({hostOption, portOption, certOption, keyOption, caOption, accountsOption, ruleOption,
                       verboseOption});
    // Handles --help and unknown options itself by printing a message and ending the program.
    parser.process(app);

    QTextStream err(stderr);
    // Exit code 2 stands for a wrong command line, 1 for something that failed while starting up.
    if (!parser.isSet(certOption) || !parser.isSet(keyOption) || !parser.isSet(caOption)) {
        err << "zpmsgpeer: --cert, --key and --ca are required" << Qt::endl;
        return 2;
    }

    ZPPeer::MessagePeer peer;
    peer.setVerbose(parser.isSet(verboseOption));
    QString error;
    // Comes before listen, because each connection takes its TLS settings from the peer as it is
    // accepted.
    if (!peer.setIdentity(parser.value(certOption), parser.value(keyOption), parser.value(caOption), &error)) {
        err << "zpmsgpeer: " << error << Qt::endl;
        return 1;
    }
    // Accounts are optional; without them the server still runs, but no login can succeed.
    if (parser.isSet(accountsOption) && !readAccounts(parser.value(accountsOption), &peer.catalogue(), &error)) {
        err << "zpmsgpeer: " << error << Qt::endl;
        return 1;
    }
    // A later rule for the same type replaces the earlier one as a whole: "6006:delay=500"
    // followed by "6006:extra" leaves extra without the delay. Options meant to work together
    // belong in one rule.
    for (const QString &text : parser.values(ruleOption)) {
        qint32 type = 0;
        ZPPeer::ReplyRule rule;
        if (!parseRule(text, &type, &rule)) {
            err << "zpmsgpeer: bad rule " << text << Qt::endl;
            return 2;
        }
        peer.setRule(type, rule);
    }

    // Parses a numeric address and does no name lookup, so a host name leaves it null and is
    // refused below.
    const QHostAddress address(parser.value(hostOption));
    bool portOk = false;
    // toUShort also fails above 65535, so the range needs no check of its own.
    const quint16 port = parser.value(portOption).toUShort(&portOk);
    if (address.isNull() || !portOk) {
        err << "zpmsgpeer: bad address or port" << Qt::endl;
        return 2;
    }
    if (!peer.listen(address, port)) {
        err << "zpmsgpeer: cannot listen on " << address.toString() << ':' << port << ": "
            << peer.errorString() << Qt::endl;
        return 1;
    }
    // Prints the port actually bound, which differs from the one asked for when that was 0 and the
    // system picked a free one.
    QTextStream(stdout) << "zpmsgpeer: listening on " << address.toString() << ':' << peer.serverPort()
                        << " with " << peer.catalogue().accountCount() << " account(s)" << Qt::endl;
    // Connections are accepted and served from this event loop, in this one thread.
    return app.exec();
}

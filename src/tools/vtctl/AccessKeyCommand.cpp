// vtctl accesskey [show|import]: where this computer keeps the installation's access key, and
// how to hand it to the programs of another computer.
#include "CommandLine.h"

#include "base/PathText.h"
#include "dbserver/protocol/AccessKey.h"

#include <QTextStream>

#include <cstdio>

namespace vantrel::vtctl {
namespace {

constexpr char kHelp[] =
    "Usage: vtctl accesskey          where the key is kept, and how to admit another computer\n"
    "       vtctl accesskey show     prints the key (64 hexadecimal digits)\n"
    "       vtctl accesskey import   stores a key read from standard input on this computer\n"
    "\n"
    "The database server serves only programs that prove they hold the installation's access\n"
    "key. It is made at the server's first start and kept in a file that only the service's\n"
    "account and administrators can read. import writes that file (readable by its owner only)\n"
    "where there is none yet, for the programs of another computer.\n"
    "Exit status: 0 on success, 1 when the key cannot be read or stored.\n";

// The messages take the path from the same function that show and import use, so the place they
// name is the place that is read or written.
QString KeyFileText() { return FromPath(db::wire::DefaultAccessKeyFile()); }

// The whole text is one format string whose only placeholder, %1, receives the key file's path.
// Nothing is read or checked here, so the explanation also appears on a computer that has no key
// yet.
void ExplainHandOver() {
    PrintOut(QStringLiteral(
                 "The access key of this installation is kept in\n"
                 "  %1\n"
                 "which only the service's account and administrators can read. The programs of this\n"
                 "computer read it from there; a program without it is refused by the server.\n"
                 "\n"
                 "To admit the programs of another computer:\n"
                 "  1. Here, as an administrator:  vtctl accesskey show\n"
                 "  2. Carry the 64 digits there on a way nobody else reads (not by mail or chat).\n"
                 "  3. There, as the account that runs the programs (or an administrator):\n"
                 "       vtctl accesskey import      (paste the digits, then end the input)\n"
                 "     The key goes to the same place there, readable by its owner only.\n"
                 "  4. The server listens on the address of the setting ServerListenAddress (by default\n"
                 "     127.0.0.1, this computer only): set it to an address the other computer reaches.\n"
                 "\n"
                 "Whoever holds the key can do everything the server can with the data. To withdraw it\n"
                 "from every computer, delete the file here and restart the server: it makes a new key,\n"
                 "which you then hand to the computers that keep their access.\n")
                 .arg(KeyFileText()));
}

// Chooses the action by the first word. Failures of the key file arrive as AccessKeyError and end
// in a message and the failure status, while a UsageError passes through this handler to the
// caller.
int Run(const Arguments& arguments) {
    // Without a word the action is empty, which selects the explanation; front() may only be
    // called once the list is known to hold something.
    const QString action = arguments.words().empty() ? QString() : Text(arguments.words().front());
    try {
        if (action.isEmpty()) {
            ExplainHandOver();
        } else if (action == QLatin1String("show")) {
            // The key is read and turned into text before PrintOut runs, so a failed read leaves
            // standard output empty and a script never takes an error message for a key.
            PrintOut(QString::fromLatin1(db::wire::KeyText(db::wire::ReadAccessKey(db::wire::DefaultAccessKeyFile()))) +
                     QLatin1Char('\n'));
        } else if (action == QLatin1String("import")) {
            QTextStream input(stdin);
            // The key comes from standard input rather than as an argument, which keeps it out of
            // the shell's history and the process list. One line of at most 200 characters is
            // read, ample for 64 digits, so endless input without a line break cannot fill the
            // memory.
            db::wire::ImportAccessKey(db::wire::DefaultAccessKeyFile(), input.readLine(200).toLatin1());
            PrintOut(QStringLiteral("The access key is stored in %1.\n").arg(KeyFileText()));
        } else {
            throw UsageError("accesskey: unknown action \"" + action.toStdString() + "\" (see vtctl accesskey --help)");
        }
    } catch (const db::wire::AccessKeyError& error) {
        PrintError(QStringLiteral("vtctl: %1\n").arg(QString::fromStdString(error.what())));
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace

const Command& AccessKeyCommand() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. The syntax admits no options and at most one word, which is why Run looks at the
    // first word only.
    static const Command command{"accesskey", "where the access key is kept; hand it to another computer", kHelp,
                                 {{}, 0, 1, "takes at most one action: show or import"}, &Run};
    return command;
}

}  // namespace vantrel::vtctl

// Reads a ZIP back with two readers that share no code with libzip or zlib's use here: Info-ZIP's
// "unzip -t" and Python's zipfile. Used to show that a ZIP the backup wrote opens anywhere and holds
// the files' bytes exactly.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace vantrel::testing {

// What the readers found wrong: empty when "unzip -t" passes and every entry is Deflated, passes
// its CRC in Python's zipfile and holds the same bytes as the file of its name in `originals`.
// Otherwise one line per fault.
inline QString ZipReadBackFaults(const QString& zip, const std::filesystem::path& originals) {
    QString faults;
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), zip});
    if (!unzip.waitForFinished(120000) || unzip.exitCode() != 0)
        faults += QStringLiteral("unzip -t: ") +
                  QString::fromUtf8(unzip.readAllStandardOutput() + unzip.readAllStandardError());
    const QString script = QStringLiteral(
        "import os, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    for info in z.infolist():\n"
        "        if info.compress_type != zipfile.ZIP_DEFLATED: print('not deflated:', info.filename)\n"
        "        with z.open(info) as entry, open(os.path.join(sys.argv[2], info.filename), 'rb') as original:\n"
        "            while True:\n"
        "                a, b = entry.read(1 << 20), original.read(1 << 20)\n"
        "                if a != b: print('differs:', info.filename); break\n"
        "                if not a: break\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), script, zip, QString::fromStdString(originals.string())});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) faults += QStringLiteral("python zipfile failed: ");
    faults += QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError());
    return faults;
}

}  // namespace vantrel::testing

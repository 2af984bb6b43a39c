// The name rule for names from outside, on both systems alike (this test also runs under Wine).
#include "platform/FileNames.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::platform {
namespace {

TEST(IsPlainFileName, AcceptsPlainNamesOnly) {
    // Near misses of the refused names: COM10 and console merely begin like a device name, two
    // dots are harmless inside a longer name, and %2F stays three ordinary characters because
    // nothing decodes it.
    for (const char* name :
         {"VTBackup 2021.04.27 15.16.38.zip", "VTArchive for year 2018 2021.04.27.zip", "backup.ZIP.old", "a", "..x",
          "x..y", "console.zip", "COM10.zip", "LPT.zip", "caf\xc3\xa9.zip", " leading blank.zip", "a%2Fb.zip"})
        EXPECT_TRUE(IsPlainFileName(name)) << name;
    // Grouped by reason: empty and dot names, separators, colons (drive or stream), control
    // characters, wildcards and other reserved signs, trailing dots or blanks, device names,
    // length. Windows drops trailing dots and blanks, so such a name would open a different file.
    // A device name counts in either case and with any extension: "Nul .txt" is cut at the first
    // dot and loses its blank, which leaves Nul. The superscript digits in the com and LPT entries
    // count as port numbers too. The NUL entry needs its explicit length of 11, or the string
    // would end after nul and be refused as a device instead.
    const std::string refused[] = {"",
                                   ".",
                                   "..",
                                   "../x.zip",
                                   "a/b.zip",
                                   "a\\b.zip",
                                   "c:x.zip",
                                   "C:",
                                   "x.zip:stream",
                                   "tab\t.zip",
                                   "line\n.zip",
                                   "bell\a.zip",
                                   std::string("nul\0cut.zip", 11),
                                   "del\x7f.zip",
                                   "star*.zip",
                                   "q?.zip",
                                   "quote\".zip",
                                   "<x>.zip",
                                   "pipe|.zip",
                                   "trailing.",
                                   "trailing ",
                                   "x.zip.",
                                   "con",
                                   "CON",
                                   "con.zip",
                                   "CON.x",
                                   "Nul .txt",
                                   "aux.a.b",
                                   "prn",
                                   "com1.zip",
                                   "COM9",
                                   "lpt0.x",
                                   "LPT9.zip",
                                   "CONIN$",
                                   "conout$.zip",
                                   "com\xc2\xb9.zip",
                                   "LPT\xc2\xb3",
                                   std::string(256, 'a')};
    for (const std::string& name : refused) EXPECT_FALSE(IsPlainFileName(name)) << name;
    // The longest name accepted; the last refused entry is one character longer.
    EXPECT_TRUE(IsPlainFileName(std::string(255, 'a')));
}

}  // namespace
}  // namespace vantrel::platform

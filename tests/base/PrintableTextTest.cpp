// Text from outside written into one line that a terminal or a log shows as it is.
#include "base/PrintableText.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(PrintableText, EscapesWhatWouldChangeTheLine) {
    struct Case {
        QString text;
        const char* printable;
    };
    const Case cases[] = {
        {QStringLiteral("VTBackup 2021.04.27 15.16.38.zip"), "VTBackup 2021.04.27 15.16.38.zip"},
        {QStringLiteral("a%2Fb.zip %1"), "a%2Fb.zip %1"},
        {QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80.zip"), "caf\xc3\xa9 \xf0\x9f\x98\x80.zip"},
        {QString(QStringLiteral("nul")) + QChar(0) + QStringLiteral("cut.zip"), "nul\\x00cut.zip"},
        {QStringLiteral("\x1b[2J\x1b]0;title\x07.zip"), "\\x1B[2J\\x1B]0;title\\x07.zip"},
        {QStringLiteral("line\r\nbreak\t.zip"), "line\\x0D\\x0Abreak\\x09.zip"},
        {QStringLiteral("a\\b.zip"), "a\\\\b.zip"},
        {QString::fromUtf8("\xc2\x9b"
                           "31m"),
         "\\x9B31m"},                                                            // C1 CSI
        {QString::fromUtf8("evil\xe2\x80\xaeqiz.exe"), "evil\\u{202E}qiz.exe"},  // right-to-left override
        {QString::fromUtf8("a\xe2\x80\xa8"
                           "b"),
         "a\\u{2028}b"},                                               // line separator
        {QString::fromUtf8("tag\xf3\xa0\x80\x81"), "tag\\u{E0001}"},   // a format character past the BMP
        {QString(QChar(0xd800)) + QStringLiteral("x"), "\\u{D800}x"},  // a lone surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(PrintableText(c.text), QString::fromUtf8(c.printable)) << c.printable;
}

TEST(QuotedText, KeepsBlanksVisibleAndQuotesApart) {
    EXPECT_EQ(QuotedText(QStringLiteral("trailing ")), QStringLiteral("\"trailing \""));
    EXPECT_EQ(QuotedText(QStringLiteral("say \"hi\"\n")), QStringLiteral("\"say \\\"hi\\\"\\x0A\""));
}

}  // namespace
}  // namespace vantrel

// The message viewer: our reader of the back office's rich text, and the
// form that pages through the files.
#include <gtest/gtest.h>

#include <QTextEdit>

#include <filesystem>
#include <fstream>

#include "base/catalogue/messages.h"
#include "ui/widgets/clbuttonex.h"
#include "platform/text/text.h"
#include "platform/base/exception.h"
#include "screens/messages/form_messages.h"
#include "screens/messages/rtf_reader.h"
#include "tests/ui/widgets/qt_test_app.h"

namespace fs = std::filesystem;

TEST(RtfReader, TextFormattingAndCharacters) {
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1257{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
        "{\\*\\generator Writer;}\\f0\\fs28 Labdien, {\\b kol\\'e7\\'eci}\\par "
        "R\\'eega \\u352?vietis {\\i\\ul sl\\'eepi}\\line rinda\\par}";
    const TRtfDocument doc = ReadRtf(rtf);
    EXPECT_EQ(doc.PlainText(), "Labdien, kolēģi\nRīga Švietis slīpi\nrinda");
    // \par occurs twice, yet the last one only ends the second paragraph and opens no empty third.
    // \line adds a newline without splitting the paragraph.
    ASSERT_EQ(doc.paragraphs.size(), 2u);
    // A new run starts where the formatting changes: run 0 is the greeting, run 1 the bold word.
    // The size check is an ASSERT because the indexing below would otherwise read past the vector.
    ASSERT_GE(doc.paragraphs[0].size(), 2u);
    EXPECT_TRUE(doc.paragraphs[0][1].bold);
    EXPECT_EQ(doc.paragraphs[0][0].halfPoints, 28);
    ASSERT_GE(doc.paragraphs[1].size(), 2u);
    EXPECT_TRUE(doc.paragraphs[1][1].italic && doc.paragraphs[1][1].underline);
}

TEST(RtfReader, HostileFilesGiveAClearErrorOrTheirText) {
    EXPECT_THROW(ReadRtf("plain text"), platform::Exception);
    EXPECT_THROW(ReadRtf("{\\rtf1 " + std::string(100000, '{') + "x}"), platform::Exception);
    // The letters alone fill kRtfMaxSize, so the header and the braces take the whole over the
    // limit.
    EXPECT_THROW(ReadRtf("{\\rtf1 " + std::string(kRtfMaxSize, 'a') + "}"), platform::Exception);
    // A \bin that claims more than the file holds, broken escapes, unclosed groups.
    EXPECT_EQ(ReadRtf("{\\rtf1 a\\bin999999999 xyz").PlainText(), "a");
    // An escape without two hex digits loses only its backslash and quote; the characters after it
    // stay as text.
    EXPECT_EQ(ReadRtf("{\\rtf1 a\\'zz b\\'4").PlainText(), "azz b4");
    EXPECT_EQ(ReadRtf("{\\rtf1 {{x").PlainText(), "x");
    // -3913 + 65536 is 61623, or F0B7, whose UTF-8 form is EF 82 B7. The second number overflows;
    // only the z after it is checked, to show that reading goes on.
    const std::string unicode = ReadRtf("{\\rtf1 \\u-3913?\\u99999999999?z}").PlainText();
    EXPECT_EQ(unicode.substr(0, 3), "\xEF\x82\xB7");   // a negative \\u counts from 65536
    EXPECT_EQ(unicode.back(), 'z');
    EXPECT_EQ(RtfToHtml(ReadRtf("{\\rtf1 <script>&}")).find("<script>"), std::string::npos);
}

TEST(FormMessages, PagesThroughTheFilesAndKeepsTheLastReadableOne) {
    std::string tmpl = (fs::temp_directory_path() / "tillant-messages-XXXXXX").string();
    const std::string folder = mkdtemp(tmpl.data());
    std::ofstream(folder + "/a.rtf") << "{\\rtf1 first}";
    std::ofstream(folder + "/b.rtf") << "{\\rtf1 second}";
    std::ofstream(folder + "/c.rtf") << "not rich text";
    TFormMessages form;
    form.SetFiles({folder + "/a.rtf", folder + "/b.rtf", folder + "/c.rtf"});
    EXPECT_EQ(form.Current(), 0);
    EXPECT_TRUE(form.ButtonLast->isEnabled());
    EXPECT_FALSE(form.ButtonPrev->isEnabled());
    form.ShowMessageFile(1);
    EXPECT_EQ(form.Text()->toPlainText().toStdString(), "second");
    // Only the start of the title is compared, because the file's date follows the bracket. Index
    // 1 of three files shows as 2/3.
    const std::string caption = platform::Cp1257ToUtf8(MessageText("Messages")) + " (2/3): b.rtf (";
    EXPECT_TRUE(form.windowTitle().startsWith(QString::fromStdString(caption))) << form.windowTitle().toStdString();
    const QString title = form.windowTitle();
    form.ShowMessageFile(2);   // cannot be read: the second stays
    EXPECT_EQ(form.Current(), 1);
    EXPECT_EQ(form.windowTitle(), title);
    EXPECT_TRUE(form.ButtonNext->isEnabled());

    TFormMessages one;
    one.SetFiles({folder + "/a.rtf"});
    for (TClButtonEx* b : {one.ButtonFirst, one.ButtonLast, one.ButtonNext, one.ButtonPrev}) EXPECT_FALSE(b->isEnabled());
    fs::remove_all(folder);
}

TEST(MessageCaption, WithAndWithoutTheDate) {
    const std::string messages = MessageText("Messages");
    // The index counts from 0 and the caption from 1. The folder part is dropped, and an empty
    // date takes its brackets with it.
    EXPECT_EQ(MessageCaption(1, 3, "/x/Messages/news.rtf", "17.12.2026 10:00:00"),
              messages + " (2/3): news.rtf (17.12.2026 10:00:00)");
    EXPECT_EQ(MessageCaption(0, 1, "news.rtf", ""), messages + " (1/1): news.rtf");
}

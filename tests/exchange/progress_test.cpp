/*
 * Checks how the progress form turns a fraction into a percentage, and how its current step,
 * percentage and message list follow the calls made on it.
 */
#include "exchange/progress/form_progress.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include "tests/ui/widgets/qt_test_app.h"

TEST(FormProgress, PercentIsRoundedAsTheBarAlwaysShowedIt) {
    // Halves round up: 0.004 gives 0 but 0.005 gives 1, and 0.996 already shows 100.
    const struct {
        double fraction;
        int percent;
    } rows[] = {{0.0, 0}, {0.004, 0}, {0.005, 1}, {0.5, 50}, {0.996, 100}, {1.0, 100}};
    for (const auto& r : rows) EXPECT_EQ(TFormProgress::PercentOf(r.fraction), r.percent) << r.fraction;
}

TEST(FormProgress, StepsMessagesAndTheCurrentStep) {
    TFormProgress form;
    for (const char* s : {"receive", "import", "copy", "journal", "documents"}) form.AddStep(s);
    form.SetProgress(3, 0.25);
    EXPECT_EQ(form.CurrentStep(), 3);
    EXPECT_EQ(form.Percent(), 25);
    form.SetProgress(9, 1.0);   // no such step: the selection stays
    EXPECT_EQ(form.CurrentStep(), 3);
    form.AddMessage("Error \xE2");   // code page text shown as Unicode
    // The single byte E2 becomes U+0101, which is the two bytes C4 81 in UTF-8.
    EXPECT_EQ(form.Messages()->item(0)->text(), QString::fromUtf8("Error \xC4\x81"));
}

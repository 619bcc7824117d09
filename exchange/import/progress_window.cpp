/*
 * Adapts the progress form to the interface the run works with: the window is shown on
 * construction, each call is passed straight to the form, and destroying the object closes it.
 */
#include "exchange/import/progress_window.h"

#include "exchange/progress/form_progress.h"

namespace {

class TProgressWindow : public TImportProgress {
public:
    TProgressWindow() { form_.show(); }
    ~TProgressWindow() override { form_.close(); }
    void AddStep(const std::string& text) override { form_.AddStep(text); }
    void SetProgress(int step, double fraction) override { form_.SetProgress(step, fraction); }
    void AddMessage(const std::string& text) override { form_.AddMessage(text); }

private:
    TFormProgress form_;
};

}  // namespace

std::unique_ptr<TImportProgress> CreateProgressWindow() { return std::make_unique<TProgressWindow>(); }

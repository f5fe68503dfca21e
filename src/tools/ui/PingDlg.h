#pragma once

#include "tools/ui/LineToolDlg.h"

namespace quibnet {

// The ping window: the host, the number of attempts ("5" when it opens), one line per echo.
// Each echo goes with the system's default time to live and waits up to 5 s for its reply.
class CPingDlg final : public LineToolDlg {
    Q_OBJECT

public:
    CPingDlg(const ToolServices& services, int language, QWidget* parent = nullptr);

    QLineEdit& attemptsEdit() const { return *attempts_; }

protected:
    LineJob makeJob() override;

private:
    QLineEdit* attempts_ = nullptr;
};

}  // namespace quibnet

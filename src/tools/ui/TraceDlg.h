#pragma once

#include "tools/ui/LineToolDlg.h"

namespace quibnet {

// The traceroute window: the host, then one line per hop and "Trace complete." (or the error
// line). Up to 30 hops, three probes each, 30 s for each probe.
class CTraceDlg final : public LineToolDlg {
    Q_OBJECT

public:
    CTraceDlg(const ToolServices& services, int language, QWidget* parent = nullptr);

protected:
    LineJob makeJob() override;
};

}  // namespace quibnet

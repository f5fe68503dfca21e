// CMonitor: the configuration sheet (src/config).

#include "app/Monitor.h"
#include "base/SettingsKeys.h"

namespace quibnet {

void CMonitor::OpenConfiguration(bool wizard) {
    config::ConfigSheetSetup setup;
    setup.settingsIni = deps_.paths.settingsIni;
    // The file's language rather than the last load's: at the first run the chooser has just
    // written it and no load has run yet.
    setup.language = keys::readNumber(deps_.paths.settingsIni, keys::kMiscLanguage);
    setup.osFamily1 = osFamily() == 1;
    setup.wizard = wizard;
    setup.secrets = secrets_.get();
    setup.messages = &messages();
    setup.system = &deps_.system;
    setup.dialer = deps_.dialer;
    setup.mainThread = &deps_.mainThread;
    if (deps_.view.runConfiguration(setup)) {
        LoadSettings();
    }
}

}  // namespace quibnet

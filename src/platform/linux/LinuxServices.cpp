/*
 * Makes the platform services at construction; when the dial-up layer cannot be made, its error
 * text is kept and construction still succeeds.
 */
#include "platform/linux/LinuxServices.h"

#include <utility>

#include "platform/linux/DialerFactory.h"

namespace quibnet {

LinuxServices::LinuxServices(std::string_view dialerBackend) : netInfo_(makeNetInfo()), session_(makeSessionManager()) {
    if (Result<std::unique_ptr<Dialer>> made = createDialer(dialerBackend)) {
        dialer_ = std::move(*made);
    } else {
        dialerProblem_ = made.error().text;
    }
}

}  // namespace quibnet

// The main window of a build without the server part (no libcurl): no group "Сервер" on the ribbon.
#include "app/formmain.h"

namespace kv::app {

void TFormMain::addServerCommands() {}
ServerWindow* TFormMain::serverWindow() const { return nullptr; }
void TFormMain::ServerWindowDeleter::operator()(ServerWindow*) const {}
void TFormMain::BarBServerAnalysisClick() {}
void TFormMain::BarBPublishClick() {}
void TFormMain::BarBServerSettingsClick() {}

}  // namespace kv::app

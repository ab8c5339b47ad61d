#pragma once

#include "base/net/TcpConnection.h"

namespace Tessra {

// A TcpConnection over a toolkit client socket in its blocking form, framed by WxSocket. The
// library's start-up installs it as the maker of the process's connections.
AutoPtr<TcpConnection> makeWxTcpConnection();

} // namespace Tessra

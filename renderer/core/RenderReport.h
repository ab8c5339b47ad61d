#pragma once

#include "base/io/FilePath.h"
#include "base/xml/XmlWriterNode.h"

namespace Tessra {

class InternalInterface;

// The XML render report of the session's current state: build and machine, phase times,
// statistics and rates, the scene's geometry groups and sun, every reported setting and the host's
// XML. Reads the session's statistics, scene, settings and frame buffer without locks, so no
// render work may run meanwhile. A setting of a type the report cannot print stops with STOP.
XmlWriterNode buildRenderReport(InternalInterface const& session);

// Writes the report as UTF-8 text, replacing the file. A file that cannot be written is reported
// to the session's logger as an error with the id LogMessage::ID_RENDER_REPORT_NOT_WRITTEN, naming
// the file and the cause; rendering goes on, and the host decides what the failure means for its run.
void writeRenderReport(InternalInterface const& session, FilePath const& path);

} // namespace Tessra

#pragma once
// The host's bridge commands: what the desktop program adds to the core's registry, grouped
// by subject, one file each in this folder. Every one is declared through
// bridge::CommandSet::platform with its lane and a truthful access:
//   Read   a query whose only effect is its answer; calling it again changes nothing.
//   Write  anything with an effect beyond the answer: files, the credential store, alarms,
//          a started program or browser window, a dialog the user answers.
// Names, arguments, answers and failure texts are the interface's contract
// (host/tests/commands_test.cpp holds the host's part of it).

namespace pluro::bridge {
class CommandSet;
}

namespace pluro::host {

class HostServices;

// Every host command. Call once, before the first dispatch.
void registerHostCommands(HostServices& services);

// Version, launch addresses, notification permission, the maker's links, the desktop's
// notification settings.
void registerPlatformCommands(HostServices& services, bridge::CommandSet& set);
// The credential store and the browser sign-in.
void registerAccountCommands(HostServices& services, bridge::CommandSet& set);
// Arming and disarming the two alarm channels.
void registerAlarmCommands(HostServices& services, bridge::CommandSet& set);
// The JSON text export and the activities workbook.
void registerExportCommands(HostServices& services, bridge::CommandSet& set);
// attachments_pick, _open, _size, _delete, _disk_usage, _upload and _download.
void registerAttachmentCommands(HostServices& services, bridge::CommandSet& set);
// latest_desktop_version: the update check's question to the maker's web site.
void registerUpdateCommands(HostServices& services, bridge::CommandSet& set);

}  // namespace pluro::host

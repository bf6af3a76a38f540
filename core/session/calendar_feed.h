#pragma once
// The commands of the calendar feed: the account's secret address for calendar programs, read,
// made anew (the old one stops working) and removed, on the service.

namespace pluro::bridge {
class CommandSet;
}

namespace pluro::session {

class Accounts;

void registerCalendarFeedCommands(bridge::CommandSet& set, Accounts& accounts);

}  // namespace pluro::session

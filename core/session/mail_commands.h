#pragma once
// The account's mail commands: its mail server settings (the service's record and this
// computer's read-only mirror of it, which never holds the password), the e-mail sender choice,
// and the e-mail notification preferences. All but the mirror's read wait on the network and
// run on the worker pool.
//
// mailConfig            the mirror, as the record (`hasPassword` = host not blank), or null
// fetchMailConfig       the service's record, or null when it has none
// saveMailConfig        sends the fields (the password only when typed); answers the record
// testMailConfig        the service mails the account's own address: {success, message, config?}
// deleteMailConfig      deletes the record on the service, then the mirror row at once
// setEmailTransport     `managed` or `smtp`; answers the capability
// notificationPreferences, setNotificationPreference (`reminderEmailEnabled` or
//                       `taskCreatedEmailEnabled`, one flag per call); answer {capability, taskCreatedEmailEnabled}

#include <nlohmann/json.hpp>

#include "store/database.h"

namespace pluro::bridge {
class CommandSet;
}

namespace pluro::session {

class Accounts;

// The mirror row as the record, or null without a row.
nlohmann::json readMailMirror(store::Database& db);

void registerMailCommands(bridge::CommandSet& set, Accounts& accounts);

}  // namespace pluro::session

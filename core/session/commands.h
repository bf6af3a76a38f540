#pragma once
// The account and sync commands of the bridge: sessionState, signUp, signIn,
// signInWithGoogle, signOut, restoreAccount, cancelRestore, syncNow, setLiveSync,
// passwordStatus and changePassword; and deleteAccount, leaveAfterRemoteDeletion,
// sendFeedback and googleSignInAvailable. Everything that waits on the network runs on the
// worker pool, never on the store lane.

namespace pluro::bridge {
class CommandSet;
}

namespace pluro::session {

class Accounts;

void registerSessionCommands(bridge::CommandSet& set, Accounts& accounts);
// Account deletion, feedback and whether Google sign-in is offered (registered by the above).
void registerDeletionCommands(bridge::CommandSet& set, Accounts& accounts);

}  // namespace pluro::session

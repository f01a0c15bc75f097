#pragma once

namespace ordelo {

// The session manager's request that Qt is handling now, told apart where Qt's QSessionManager
// does not: a save before a log-off (the session ends after it), a checkpoint's save (the manager
// only records the session's state and the program goes on), or the order to end at once.
enum class SessionMessage { Other, LogOffSave, CheckpointSave, Die };

// Read from the last message on the session connection, which is still there while Qt runs its
// handler for it: commitDataRequest for a save, the application's Quit event for a die. Only
// valid at the start of those, before anything waits for the manager (allowsInteraction reads
// the next message); Other when no such message is there or no session manager is connected.
SessionMessage currentSessionMessage();

} // namespace ordelo

// Every command name the core and host answer. The list must match what the
// registry reports (`pluro --list-commands`); commands.test.ts checks it
// against a built binary so the two cannot drift apart unnoticed.
export const COMMAND_NAMES = [
  // application
  'getVersion',
  // platform services of the host
  'get_current',
  'is_permission_granted',
  // credential store, external links and system settings
  'keychain_get', 'keychain_set', 'keychain_delete', 'open_pluro_link', 'open_system_notification_settings',
  // browser sign-in
  'google_sign_in',
  // attachment files
  'attachments_pick', 'attachments_open', 'attachments_size', 'attachments_delete', 'attachments_disk_usage',
  'attachments_upload', 'attachments_download',
  // native alarms
  'pomodoro_arm', 'pomodoro_disarm', 'reminders_arm', 'reminders_disarm',
  // spaces
  'listSpaces', 'insertSpace', 'saveSpace', 'reorderSpaces', 'countSpaceTasks', 'countPending', 'deleteSpace',
  'createSpace', 'renameSpace', 'setSpaceIcon', 'setSpaceColor', 'removeSpace', 'moveSpace',
  // colours
  'paletteColor', 'autoColor', 'spaceColor',
  // blocks, statuses, tags
  'listBlocks', 'listAllBlocks', 'insertBlock', 'saveBlock', 'deleteBlock', 'reorderBlocks',
  'listStatuses', 'listAllStatuses', 'insertStatus', 'seedStatuses', 'saveStatus', 'deleteStatus', 'reorderStatuses',
  'listTags', 'listAllTags', 'insertTag', 'saveTag', 'deleteTag',
  'createTag', 'updateTag', 'removeTag', 'createStatus', 'updateStatus', 'removeStatus', 'moveStatus',
  'createBlock', 'editBlock', 'removeBlock', 'moveBlock',
  // activities
  'listTasks', 'listSpaceTasks', 'getTask', 'getRunningTask', 'taskLocation', 'insertTask', 'saveTask',
  'setTaskTags', 'deleteTask', 'clearDoneTasks',
  'addTask', 'addSubtask', 'editTask', 'updateTaskDetails', 'toggleTaskDone', 'toggleSubtaskDone', 'setTaskStatus',
  'moveTask', 'setTaskBlock', 'toggleTaskPinned', 'setTaskTimer', 'startTask', 'pauseTask', 'resumeTask',
  'restartTask', 'updateTaskTags', 'removeTask', 'clearDone',
  // clocks and sessions
  'saveWithSessions', 'openSession', 'closeSessions', 'stopAt', 'listSessions', 'listTaskSessions',
  'lastActivityBetween', 'sessionsByDay',
  // due dates and repeat rules
  'parseRepeat', 'formatRepeat', 'nextOccurrence', 'occurrencesBetween', 'withTime', 'onDay', 'setTaskRepeat',
  'setTaskRepetition', 'rescheduleTasks',
  // reminders
  'resolveRemindAt', 'listReminders', 'addReminder', 'removeReminder', 'reresolveReminders',
  'upcomingNativeReminders', 'addTaskReminder', 'removeTaskReminder',
  // trash
  'listTrash', 'restoreTask', 'purgeTask', 'purgeExpired', 'deleteForGood',
  // backup export and import
  'exportBackup', 'importBackup', 'export_text', 'export_tasks_xlsx',
  // comments and the activity log
  'listComments', 'insertComment', 'addComment', 'saveComment', 'deleteComment', 'activityLog',
] as const;

export type CommandName = (typeof COMMAND_NAMES)[number];

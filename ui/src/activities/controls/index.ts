// The parts rows, table lines and cards are drawn from.

export { ClockDisplay, type ClockDisplayProps } from './ClockDisplay';
export { PrimaryClockButton, type PrimaryClockButtonProps } from './PrimaryClockButton';
export { CompletedBadge, DueBadge, PriorityBadge, PriorityFlag, SubtaskBadge, type DueBadgeProps } from './Badges';
export { StatusSelector, type StatusSelectorProps } from './StatusSelector';
export {
  BlockPicker,
  CountdownPicker,
  DueDatePicker,
  ReminderPicker,
  RepeatPicker,
  PriorityPicker,
  TagPicker,
  type BlockPickerProps,
  type CountdownPickerProps,
  type DueDatePickerProps,
  type PickerWidth,
  type ReminderPickerProps,
  type RepeatPickerProps,
  type PickerAnchorProps,
  type PriorityPickerProps,
  type TagPickerProps,
} from './Pickers';
export { CountdownEditor, type CountdownEditorProps } from './CountdownEditor';
export { DueDateEditor, type DueDateEditorProps } from './DueDateEditor';
export { ReminderEditor, type ReminderEditorProps } from './ReminderEditor';
export { RepeatEditor, type RepeatEditorProps } from './RepeatEditor';
export { dueHasTime, dueMoment, isOverdue, statusName } from './rules';

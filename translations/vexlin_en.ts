<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name></name>
    <message id="diagnostic.mapping.ambiguous">
        <source>Multiple installed copies match this bundle identifier. Select the intended application again. Candidates: %1.</source>
        <extracomment>%1 is a comma-separated list of file paths.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.not-found">
        <source>The last-known path is no longer valid and no installed copy could be found. Select the application again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.not-loaded">
        <source>Dock mappings have not loaded yet.</source>
        <extracomment>Temporary startup state while reading the Dock.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.position">
        <source>Dock position %1</source>
        <extracomment>%1 is a position in the Dock.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.missing-url">
        <source>%1: The pinned Dock application has no readable URL.</source>
        <extracomment>%1 is an app name or localized Dock position label.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.missing-identifier">
        <source>%1: The pinned Dock application has no bundle identifier.</source>
        <extracomment>%1 is an app name or localized Dock position label.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.sync-failed">
        <source>Dock preferences could not be synchronized.</source>
        <extracomment>Dock is the desktop&apos;s Dock and is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.missing-persistent">
        <source>Dock persistent applications are missing.</source>
        <extracomment>Dock is the desktop&apos;s Dock and is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.invalid-persistent">
        <source>Dock persistent applications are not in the expected array format.</source>
        <extracomment>Dock is the desktop&apos;s Dock and is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.invalid-letter">
        <source>%1 is not an A–Z mapping key.</source>
        <extracomment>%1 is an invalid key label. A–Z is the allowed range of literal keys.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.invalid-application">
        <source>%1 is not a readable application bundle.</source>
        <extracomment>%1 is an untranslated file name.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.update-not-saved">
        <source>Letter Mapping Update Could Not Be Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.cleanup-not-saved">
        <source>Letter Mapping Cleanup Could Not Be Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.were-reset">
        <source>Letter Mappings Were Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.corrupt-recovered.message">
        <source>Vexlin preserved the unreadable data under %1, reset letter mappings to a safe empty state, and continued launching. Recreate the affected mappings.</source>
        <extracomment>%1 is an untranslated backup storage key. Mappings were reset to empty, not restored.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.not-recovered">
        <source>Letter Mappings Could Not Be Recovered</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.corrupt-recovery-failed.message">
        <source>Vexlin could not quarantine unreadable mapping data under %1: %2</source>
        <extracomment>%1 is an untranslated backup storage key; %2 is an underlying error.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.too-large">
        <source>The letter mappings need %1 bytes, more than the %2 bytes that can be stored.</source>
        <extracomment>%1 and %2 are sizes in bytes.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.error.unknown">
        <source>An unknown error occurred.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.switching.mapping-needs-attention">
        <source>Application Mapping Needs Attention</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.switching.invalid-url">
        <source>The resolved application URL is invalid. Select the application again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.calendar-day-failed">
        <source>Could not derive the current local calendar day.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.corrupt-recovered.description">
        <source>Usage analytics data was unreadable, quarantined under %1, and reset.</source>
        <extracomment>%1 is an untranslated backup storage key.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.corrupt-recovery-failed.description">
        <source>Usage analytics data was unreadable and could not be quarantined under %1: %2</source>
        <extracomment>%1 is an untranslated backup storage key; %2 is an underlying error.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.unsupported-recovered.description">
        <source>Usage analytics data used unsupported version %1, was quarantined under %2, and reset.</source>
        <extracomment>%1 is a data format version; %2 is an untranslated backup storage key.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.unsupported-recovery-failed.description">
        <source>Usage analytics data used unsupported version %1 and could not be quarantined under %2: %3</source>
        <extracomment>%1 is a format version; %2 is a backup storage key; %3 is an underlying error.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.load-failed.description">
        <source>Usage analytics load failed: %1</source>
        <extracomment>%1 is an underlying error.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.save-failed.description">
        <source>Usage analytics save failed: %1</source>
        <extracomment>%1 is an underlying error.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.reset-failed.description">
        <source>Usage analytics reset failed: %1</source>
        <extracomment>%1 is an underlying error.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.prune-failed.description">
        <source>Usage analytics prune failed: %1</source>
        <extracomment>%1 is an underlying error. Prune means removing old usage history.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.load-failed.title">
        <source>Usage Analytics Could Not Be Loaded</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.load-failed.guidance">
        <source>Vexlin fell back to a safe empty usage view. Fix the underlying storage problem, then relaunch Vexlin or reset usage analytics.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.save-failed.title">
        <source>Usage Analytics Could Not Be Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.save-failed.guidance">
        <source>Vexlin kept the last saved usage analytics state in memory and on disk. Fix the underlying storage problem, then try the action again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.reset-failed.title">
        <source>Usage Analytics Reset Could Not Be Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.reset-failed.guidance">
        <source>Vexlin kept the existing usage analytics state because the reset could not be saved. Fix the underlying storage problem, then try resetting again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.prune-failed.title">
        <source>Usage Analytics Cleanup Could Not Be Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.prune-failed.guidance">
        <source>Vexlin kept the last saved usage analytics history because the daily cleanup could not be saved. Fix the underlying storage problem, then relaunch Vexlin or wait for the next usage analytics refresh.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.were-reset">
        <source>Usage Analytics Were Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.corrupt-recovered.message">
        <source>Vexlin reset unreadable usage analytics data to a safe empty state and kept running. You can continue using Vexlin; the Usage tab will rebuild totals from new activity.</source>
        <extracomment>Usage is the settings page. Unreadable data was reset to empty, not restored.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.not-recovered">
        <source>Usage Analytics Could Not Be Recovered</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.corrupt-recovery-failed.message">
        <source>Vexlin could not quarantine unreadable usage analytics data automatically. Fix the underlying storage problem, then relaunch Vexlin or reset usage analytics. %1</source>
        <extracomment>%1 is an underlying error. Quarantine means preserving unreadable data separately.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.unsupported-recovered.message">
        <source>Vexlin found usage analytics data from a newer unsupported format, reset it to a safe empty state, and kept running. Update Vexlin if you expected to keep that history; the Usage tab will rebuild totals from new activity.</source>
        <extracomment>Usage is the settings page. Unsupported data was reset to empty, not restored.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.usage.unsupported-recovery-failed.message">
        <source>Vexlin found unsupported usage analytics format version %1 but could not quarantine it automatically. Fix the underlying storage problem, then relaunch Vexlin or reset usage analytics. %2</source>
        <extracomment>%1 is a data format version; %2 is an underlying error.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.no-session">
        <source>%1 could not be opened: no desktop session is available.</source>
        <extracomment>%1 is the file path of an application bundle.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.event-tap.timeout-recovery-failed">
        <source>The global keyboard event tap could not recover from a timeout.</source>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD stopped working.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.event-tap.repeated-disable">
        <source>The global keyboard event tap was disabled again before receiving a normal event.</source>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD stopped working.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.event-tap.disabled-by-user-input">
        <source>The global keyboard event tap was disabled by user input.</source>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD stopped working.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.event-tap.creation-failed">
        <source>The global keyboard event tap could not be created.</source>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD cannot start.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.install-handler-failed">
        <source>Unable to install the digit shortcut handler: OSStatus %1.</source>
        <extracomment>OSStatus is an Apple error-code type name; %1 is the raw code text, without digit grouping.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.register-failed">
        <source>Unable to register %1-%2: OSStatus %3.</source>
        <extracomment>%1 is a modifier name, %2 the digit, %3 the raw OSStatus code text without digit grouping. OSStatus is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="hud.key.escape">
        <source>Esc</source>
        <extracomment>The Escape key&apos;s label on the keyboard HUD.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="hud.key.generic">
        <source>Key</source>
        <extracomment>The label of a key the keyboard HUD has no name for.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="hud.a11y.unbound">
        <source>%1, unbound</source>
        <extracomment>Read aloud for an empty key of the keyboard HUD. %1 is the key&apos;s label.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="hud.a11y.invalid-unknown">
        <source>%1, invalid mapping</source>
        <extracomment>Read aloud for a Dock digit of the keyboard HUD that has a problem. %1 is the key&apos;s label.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="hud.a11y.invalid-running">
        <source>%1, %2, invalid mapping, running</source>
        <extracomment>Read aloud for a key whose application cannot be used but runs. %1 is the key&apos;s label, %2 the application&apos;s name.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="hud.a11y.invalid">
        <source>%1, %2, invalid mapping</source>
        <extracomment>Read aloud for a key whose application cannot be used. %1 is the key&apos;s label, %2 the application&apos;s name.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="hud.a11y.bound-running">
        <source>%1, bound to %2, running</source>
        <extracomment>Read aloud for a key bound to a running application. %1 is the key&apos;s label, %2 the application&apos;s name.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="hud.a11y.bound">
        <source>%1, bound to %2</source>
        <extracomment>Read aloud for a key bound to an application. %1 is the key&apos;s label, %2 the application&apos;s name.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="hud.a11y.open-settings">
        <source>Open Vexlin Settings</source>
        <extracomment>Accessibility label of the gear button on the keyboard HUD.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.empty-dock-position">
        <source>Dock position %1 does not contain a pinned application.</source>
        <extracomment>%1 is a Dock position, 1–9. Dock is the macOS Dock.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.dock-read-only">
        <source>Dock Shortcut Is Read-Only</source>
        <extracomment>Dock is the macOS Dock and is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.dock-read-only.message">
        <source>%1 Number shortcuts follow Dock order and cannot be edited in Vexlin.</source>
        <extracomment>%1 is a complete localized explanation. Dock and Vexlin are not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.enable-hud.message">
        <source>Enable the Keyboard HUD?</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.enable-hud.informative">
        <source>Vexlin needs Accessibility and Input Monitoring access to recognize HUD activation gestures globally and suppress Escape or mapped keys only while the HUD is visible. Vexlin does not record typed text, window titles, or continuous key streams.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.enable-hud.continue">
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.enable-hud.cancel">
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.hud.permission-required">
        <source>Keyboard HUD: Permission Required</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.hud.event-tap-failed">
        <source>Keyboard HUD: Event Tap Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.hud.disabled">
        <source>Keyboard HUD: Disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.hud.ready">
        <source>Keyboard HUD: Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.digit.registration-failed">
        <source>Digit Shortcuts: Registration Failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.digit.ready">
        <source>Digit Shortcuts: Ready</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.digit.not-started">
        <source>Digit Shortcuts: Not Started</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.permission.accessibility">
        <source>Accessibility</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.permission.input-monitoring">
        <source>Input Monitoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.missing-permissions">
        <source>Missing: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.hud.issue">
        <source>HUD issue: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.digit.issue">
        <source>Shortcut issue: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.digit.conflict">
        <source>Quit or reconfigure apps using %1-1 through %1-9, then retry.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.hud.disable">
        <source>Disable Keyboard HUD</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.hud.enable">
        <source>Enable Keyboard HUD…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.permissions.accessibility">
        <source>Open Accessibility Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.permissions.input-monitoring">
        <source>Open Input Monitoring Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.hud.retry">
        <source>Retry Keyboard HUD</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.digit-shortcuts.retry">
        <source>Retry %1-Digit Shortcuts</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.settings">
        <source>Settings…</source>
        <extracomment>App menu item that opens the Settings window.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.quit">
        <source>Quit Vexlin</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.needs-attention">
        <source>Vexlin needs attention</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.move-mapping.message">
        <source>Move %1 from %2-%3 to %2-%4?</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.move-mapping.informative">
        <source>%1 is already assigned to %2-%3. Assigning it to %2-%4 will remove the old binding.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.move-mapping.confirm">
        <source>Move</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.move-mapping.cancel">
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.action.select">
        <source>Select Application…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.action.replace">
        <source>Replace…</source>
        <extracomment>Button that swaps the application already mapped to a key.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.number.empty">
        <source>No application is available in this Dock position.</source>
        <extracomment>Dock is the macOS Dock; use Apple&apos;s own wording.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.number.source">
        <source>Automatically mapped from Dock position %1.</source>
        <extracomment>%1 is the Dock slot number, 1 through 9.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.number.ambiguous">
        <source>Multiple installed copies match this Dock item. Remove, uninstall, or move unwanted duplicate copies off this Mac so only the intended installed copy remains, then reopen Vexlin. Candidates: %1.</source>
        <extracomment>%1 is a comma-separated list of file paths. Vexlin is the product name and is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.number.not-found">
        <source>The pinned application could not be found. Remove and re-pin it in the Dock to refresh this mapping.</source>
        <extracomment>Dock is the macOS Dock; use Apple&apos;s own wording.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.shortcut.letter">
        <source>%1-%2</source>
        <extracomment>Key combination shown as a heading. %1 is the modifier key name (Option or Control), already the exact word macOS uses; %2 is a single letter A-Z.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.shortcut.digit">
        <source>%1-%2</source>
        <extracomment>Key combination shown as a heading. %1 is the modifier key name (Option or Control), already the exact word macOS uses; %2 is the digit 1-9.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.letter.unbound">
        <source>No application is assigned.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.letter.ambiguous">
        <source>Multiple installed copies match this application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.action.remove">
        <source>Remove</source>
        <extracomment>Button that clears the application mapped to a key.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.saving">
        <source>Saving…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.unavailable">
        <source>The application is unavailable.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="panel.select-application.title">
        <source>Select Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="panel.select-application.prompt">
        <source>Select</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="window.mapping.title">
        <source>Vexlin Mapping</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.missing-bundle">
        <source>%1 cannot be opened: there is no application there.</source>
        <extracomment>%1 is the file path of an application bundle.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.no-executable">
        <source>%1 cannot be opened: its Info.plist names no program to run.</source>
        <extracomment>%1 is the file path of an application bundle.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.unsafe-executable">
        <source>%1 cannot be opened: its Info.plist names the program “%2”, which is not a file in Contents/MacOS.</source>
        <extracomment>%1 is the file path of an application bundle, %2 the program name its Info.plist gives.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.missing-executable">
        <source>%1 cannot be opened: its program %2 is missing.</source>
        <extracomment>%1 is the file path of an application bundle, %2 the file path of its program.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.not-executable">
        <source>%1 cannot be opened: its program %2 is not an executable file.</source>
        <extracomment>%1 is the file path of an application bundle, %2 the file path of its program.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.start-failed">
        <source>%1 could not be started: %2.</source>
        <extracomment>%1 is the file path of an application&apos;s program, %2 the system&apos;s reason.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.no-window">
        <source>%1 started but showed no window within %2 seconds.</source>
        <extracomment>%1 is the file path of an application bundle, %2 a number of seconds.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.no-window-running">
        <source>%1 is running but showed no window within %2 seconds.</source>
        <extracomment>%1 is the file path of an application bundle, %2 a number of seconds.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.quit-early">
        <source>%1 quit before showing a window.</source>
        <extracomment>%1 is the file path of an application bundle.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.defaults.unreadable.title">
        <source>Settings Could Not Be Read</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.defaults.unreadable.message">
        <source>Vexlin could not read its settings file and runs with its defaults for now. Nothing is saved until the file can be read again, so the file stays as it is. Check its permissions, then relaunch Vexlin. %1</source>
        <extracomment>%1 is the reason the file could not be read.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.defaults.set-aside.title">
        <source>Settings Were Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.defaults.set-aside.message">
        <source>Vexlin found its settings file damaged, kept it as %1 and started with its defaults. %2</source>
        <extracomment>%1 is the path of the damaged file that was kept, %2 the reason.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.defaults.write-failed.title">
        <source>Settings Could Not Be Saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.defaults.write-failed.message">
        <source>Vexlin could not save its settings. Your latest changes stay in effect until Vexlin quits. Free some disk space or check the permissions of the settings folder. %1</source>
        <extracomment>%1 is the error of the failed write.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>

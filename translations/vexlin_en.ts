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
        <extracomment>%1 is a position, 1–9, among the applications pinned in the Dock file. Dock is not translated.</extracomment>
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
        <source>The Dock file %1 could not be read: %2.</source>
        <oldsource>Dock preferences could not be synchronized.</oldsource>
        <extracomment>%1 is the path of the Dock file, the property list whose persistent-apps array pins the applications of the digits 1–9; %2 is why it could not be read. Dock is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.missing-persistent">
        <source>%1 has no persistent-apps array, so no application is pinned to the digits 1–9.</source>
        <oldsource>Dock persistent applications are missing.</oldsource>
        <extracomment>%1 is the path of the Dock file. persistent-apps is the name of a key in that file and is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.invalid-persistent">
        <source>The persistent-apps entry of %1 is not an array with one dictionary per pinned application.</source>
        <oldsource>Dock persistent applications are not in the expected array format.</oldsource>
        <extracomment>%1 is the path of the Dock file. persistent-apps is the name of a key in that file and is not translated.</extracomment>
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
        <source>Vexlin keeps counting in memory and saves every count made meanwhile as soon as saving works again. Fix the underlying storage problem before you quit Vexlin, or those counts are lost.</source>
        <oldsource>Vexlin kept the last saved usage analytics state in memory and on disk. Fix the underlying storage problem, then try the action again.</oldsource>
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
        <source>The keyboard listener stopped receiving keys from the X server and could not start again; the connection to the X server may be lost. Restart Vexlin.</source>
        <oldsource>The global keyboard event tap could not recover from a timeout.</oldsource>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD stopped working. The keyboard listener is Vexlin&apos;s reading of keys through the X server.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.event-tap.repeated-disable">
        <source>The keyboard listener stopped again before it received a key.</source>
        <oldsource>The global keyboard event tap was disabled again before receiving a normal event.</oldsource>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD stopped working. The keyboard listener is Vexlin&apos;s reading of keys through the X server.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.event-tap.disabled-by-user-input">
        <source>The keyboard listener was switched off by user input.</source>
        <oldsource>The global keyboard event tap was disabled by user input.</oldsource>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD stopped working. The keyboard listener is Vexlin&apos;s reading of keys through the X server.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.event-tap.creation-failed">
        <source>Vexlin could not start listening to the keyboard through XInput 2.1 on this X server.</source>
        <oldsource>The global keyboard event tap could not be created.</oldsource>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD cannot start. XInput is an extension of the X server and is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.install-handler-failed">
        <source>Unable to install the digit shortcut handler (error %1).</source>
        <oldsource>Unable to install the digit shortcut handler: OSStatus %1.</oldsource>
        <extracomment>%1 is the error code, without digit grouping.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.register-failed">
        <source>Unable to register %1: the X server refused the key grab (X error %2).</source>
        <oldsource>Unable to register %1-%2: the X server refused the key grab (X error %3).</oldsource>
        <extracomment>%1 is the key combination, such as Alt+5 (not translated), %2 the X error code without digit grouping.</extracomment>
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
        <extracomment>Screen reader label of the gear button on the keyboard HUD.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.empty-dock-position">
        <source>Dock position %1 does not contain a pinned application.</source>
        <extracomment>%1 is a Dock position, 1–9. The Dock is the list of pinned applications in Vexlin&apos;s Dock file (com.apple.dock.plist); Dock is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.dock-read-only">
        <source>Digit Shortcuts Follow the Dock</source>
        <oldsource>Dock Shortcut Is Read-Only</oldsource>
        <extracomment>The Dock is the list of pinned applications in Vexlin&apos;s Dock file (com.apple.dock.plist); Dock is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.dock-read-only.message">
        <source>%1 Digit shortcuts follow the order of the persistent-apps array in the Dock file (com.apple.dock.plist, in the folder of Vexlin&apos;s settings) and cannot be edited in Vexlin.</source>
        <oldsource>%1 Number shortcuts follow the order of the persistent-apps array in the Dock file (com.apple.dock.plist, in the folder of Vexlin&apos;s settings) and cannot be edited in Vexlin.</oldsource>
        <extracomment>%1 is a complete localized explanation. persistent-apps is the name of the array in the Dock file com.apple.dock.plist; neither is translated, nor are Dock and Vexlin.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.enable-hud.message">
        <source>Enable the Keyboard HUD?</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.enable-hud.informative">
        <source>The keyboard HUD needs an X server with XInput 2.1 and XKB. Vexlin uses them to recognize the HUD&apos;s activation gestures in every application. From then on, Alt (or Ctrl, as chosen in Settings) with a letter you gave an application switches to it, also while the HUD is hidden, and the program in front no longer receives that key combination; while the HUD is visible, Vexlin also holds back Escape, the digits and those letters. Vexlin does not record typed text, window titles, or continuous key streams.</source>
        <oldsource>The keyboard HUD needs an X server with XInput 2.1 and XKB. Vexlin uses them to recognize the HUD&apos;s activation gestures in every application and to hold back Escape or mapped keys only while the HUD is visible. Vexlin does not record typed text, window titles, or continuous key streams.</oldsource>
        <extracomment>XInput and XKB are extensions of the X server and are not translated; Alt and Ctrl are the keys&apos; names as printed on them.</extracomment>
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
        <source>Keyboard HUD: X Server Support Missing</source>
        <oldsource>Keyboard HUD: Permission Required</oldsource>
        <extracomment>The X server lacks an extension the keyboard HUD needs; the next lines say which.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.hud.event-tap-failed">
        <source>Keyboard HUD: Keyboard Listener Failed</source>
        <oldsource>Keyboard HUD: Event Tap Failed</oldsource>
        <extracomment>Vexlin stopped hearing the keyboard through the X server; the next line says why.</extracomment>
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
        <source>XKB</source>
        <oldsource>Accessibility</oldsource>
        <extracomment>XKB, the X server&apos;s keyboard extension; not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.permission.input-monitoring">
        <source>XInput 2.1</source>
        <oldsource>Input Monitoring</oldsource>
        <extracomment>XInput 2.1, the version of the X server&apos;s input extension the HUD needs; not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.missing-permissions">
        <source>Missing: %1</source>
        <extracomment>%1 lists the X server extensions the keyboard HUD lacks, such as &quot;XKB, XInput 2.1&quot;.</extracomment>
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
        <source>Quit or reconfigure programs using %1 through %2, then retry.</source>
        <oldsource>Quit or reconfigure programs using %1-1 through %1-9, then retry.</oldsource>
        <extracomment>%1 and %2 are key combinations, such as Alt+1 and Alt+9; they are not translated.</extracomment>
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
        <source>Run Vexlin on an X server with the XKB extension.</source>
        <oldsource>Open Accessibility Settings…</oldsource>
        <extracomment>XKB is an extension of the X server; not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.permissions.input-monitoring">
        <source>Run Vexlin on an X server with XInput 2.1 or later.</source>
        <oldsource>Open Input Monitoring Settings…</oldsource>
        <extracomment>XInput is an extension of the X server; not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.hud.retry">
        <source>Retry Keyboard HUD</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.digit-shortcuts.retry">
        <source>Retry %1+Digit Shortcuts</source>
        <oldsource>Retry %1-Digit Shortcuts</oldsource>
        <extracomment>%1 is the modifier key&apos;s name, Alt or Ctrl; it is not translated. The shortcuts are the modifier with a digit, written the way key combinations are (Alt+1).</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.settings">
        <source>Settings…</source>
        <extracomment>Tray menu item that opens the Settings window.</extracomment>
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
        <source>Move %1 from %2 to %3?</source>
        <oldsource>Move %1 from %2-%3 to %2-%4?</oldsource>
        <extracomment>%1 is an application&apos;s name; %2 and %3 are key combinations such as Alt+B, not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.move-mapping.informative">
        <source>%1 is already assigned to %2. Assigning it to %3 will remove the old binding.</source>
        <oldsource>%1 is already assigned to %2-%3. Assigning it to %2-%4 will remove the old binding.</oldsource>
        <extracomment>%1 is an application&apos;s name; %2 and %3 are key combinations such as Alt+B, not translated.</extracomment>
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
        <extracomment>The Dock is the list of pinned applications in Vexlin&apos;s Dock file (com.apple.dock.plist); Dock is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.number.source">
        <source>Automatically mapped from Dock position %1.</source>
        <extracomment>%1 is the Dock slot number, 1 through 9.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.number.ambiguous">
        <source>Multiple installed copies match this Dock item. Remove, uninstall, or move unwanted duplicate copies off this computer so only the intended installed copy remains, then reopen Vexlin. Candidates: %1.</source>
        <oldsource>Multiple installed copies match this Dock item. Remove, uninstall, or move unwanted duplicate copies off this Mac so only the intended installed copy remains, then reopen Vexlin. Candidates: %1.</oldsource>
        <extracomment>%1 is a comma-separated list of file paths. Vexlin is the product name and is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.number.not-found">
        <source>The pinned application could not be found. Correct or remove its entry in the persistent-apps array of the Dock file to refresh this mapping.</source>
        <oldsource>The pinned application could not be found. Remove and re-pin it in the Dock to refresh this mapping.</oldsource>
        <extracomment>persistent-apps is the name of the array in the Dock file and is not translated; Dock is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.shortcut.letter">
        <source>%1</source>
        <oldsource>%1-%2</oldsource>
        <extracomment>Heading of the editor of a letter key. %1 is the key combination, such as Alt+A, written the way the desktop writes key combinations; it is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.shortcut.digit">
        <source>%1</source>
        <oldsource>%1-%2</oldsource>
        <extracomment>Heading of the editor of a digit key. %1 is the key combination, such as Alt+1, written the way the desktop writes key combinations; it is not translated.</extracomment>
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
    <message id="diagnostic.workspace.quit-early">
        <source>%1 quit before showing a window.</source>
        <extracomment>%1 is the file path of an application bundle.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.login-item.outside-application-folder">
        <source>Vexlin can start at login only when it runs from an application folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.login-item.unsupported-path">
        <source>Vexlin cannot start at login from %1: the path holds characters an autostart entry cannot carry.</source>
        <extracomment>%1 is a file path.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.login-item.folder-failed">
        <source>Could not create the autostart folder %1.</source>
        <extracomment>%1 is a folder path.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.login-item.write-failed">
        <source>Could not write the autostart entry %1: %2</source>
        <extracomment>%1 is a file path; %2 is the system&apos;s reason.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.login-item.remove-failed">
        <source>Could not remove the autostart entry %1: %2</source>
        <extracomment>%1 is a file path; %2 is the system&apos;s reason.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.login-item.unavailable">
        <source>This desktop offers no way to start Vexlin at login.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut.sentence.double-tap">
        <source>Double-tap the modifier to open the HUD.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut.sentence.long-press">
        <source>Hold the modifier to show the HUD; it closes when you let go.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut.sentence.both">
        <source>Double-tap the modifier to open the HUD, or hold it to show the HUD only while you hold.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.testing.double-tap">
        <source>Double-tap %1 within 5 seconds…</source>
        <extracomment>%1 is the modifier key&apos;s name as printed on the key, Alt or Ctrl; it is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.testing.long-press">
        <source>Long-press %1 within 5 seconds…</source>
        <extracomment>%1 is the modifier key&apos;s name as printed on the key, Alt or Ctrl; it is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.testing.both">
        <source>Double-tap or long-press %1 within 5 seconds…</source>
        <extracomment>%1 is the modifier key&apos;s name as printed on the key, Alt or Ctrl; it is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.conflict.double-tap">
        <source>No %1 double-tap detected. The window manager or another program may be holding the key.</source>
        <oldsource>No %1 double-tap detected. Another App or system shortcut may be intercepting it.</oldsource>
        <extracomment>%1 is the modifier key&apos;s name as printed on the key, Alt or Ctrl; it is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.conflict.long-press">
        <source>No %1 long press detected. The window manager or another program may be holding the key.</source>
        <oldsource>No %1 long press detected. Another App or system shortcut may be intercepting it.</oldsource>
        <extracomment>%1 is the modifier key&apos;s name as printed on the key, Alt or Ctrl; it is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.conflict.both">
        <source>No %1 double-tap or long press detected. The window manager or another program may be holding the key.</source>
        <oldsource>No %1 double-tap or long press detected. Another App or system shortcut may be intercepting it.</oldsource>
        <extracomment>%1 is the modifier key&apos;s name as printed on the key, Alt or Ctrl; it is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.repair">
        <source>Repair</source>
        <extracomment>Button that writes Vexlin&apos;s autostart entry again after a failure.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-placement.title">
        <source>HUD Placement</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-placement.message">
        <source>Choose which display shows the HUD and mapping editor.

Main Display always centers them on the main display. Display Under Mouse uses the display containing the pointer when each window opens.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-size.title">
        <source>HUD Size</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-size.message">
        <source>Adjust the size of the keyboard HUD.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-theme.title">
        <source>HUD Theme</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-theme.message">
        <source>Choose the appearance of the keyboard HUD.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-opacity.title">
        <source>HUD Opacity</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-opacity.message">
        <source>Adjust the transparency of the entire keyboard HUD.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut-animation.title">
        <source>Shortcut Animation</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut-animation.message">
        <source>Show a brief application icon animation when a valid shortcut is triggered.</source>
        <oldsource>Show a brief App icon animation when a valid shortcut is triggered.</oldsource>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut-animation-display.title">
        <source>Animation Display</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut-animation-display.message">
        <source>Choose where the shortcut animation appears.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.activation-gesture.title">
        <source>Activation Gesture</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.activation-gesture.message">
        <source>Choose which gestures open the HUD.

Double-Tap opens the HUD and leaves it open. Long Press shows the HUD after about half a second and closes it when you let go. Both enables either gesture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut-hides-frontmost-application.title">
        <source>Hide When Already Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut-hides-frontmost-application.message">
        <source>If you press the shortcut for the application you are already in, Vexlin minimizes its windows instead of switching to it again. Press it again and the application comes back.

The HUD is unaffected: choosing an application on the HUD always switches to it.</source>
        <oldsource>If you press the shortcut for the App you are already in, Vexlin hides it instead of switching to it again. Press it again and the App comes back.

Full-screen Apps cannot be hidden, so the shortcut does nothing there. The HUD is unaffected: choosing an App on the HUD always switches to it.</oldsource>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.title">
        <source>Launch at Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.message">
        <source>Open Vexlin automatically when you log in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut.option.option">
        <source>Alt</source>
        <oldsource>Option</oldsource>
        <extracomment>The Alt key&apos;s name as printed on a PC keyboard; key combinations such as Alt+1 use the same word. Do not translate.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut.option.control">
        <source>Ctrl</source>
        <oldsource>Control</oldsource>
        <extracomment>The Ctrl key&apos;s name as printed on a PC keyboard; key combinations such as Ctrl+1 use the same word. Do not translate.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.activation-gesture.option.double-tap">
        <source>Double-Tap</source>
        <extracomment>Gesture that opens the keyboard HUD: two quick taps of the modifier key.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.activation-gesture.option.long-press">
        <source>Long Press</source>
        <extracomment>Gesture that opens the keyboard HUD: holding the modifier key down.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.activation-gesture.option.both">
        <source>Both</source>
        <extracomment>Enables both the double-tap and the long-press gesture. Adjective, not a noun.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-placement.option.main-display">
        <source>Main Display</source>
        <extracomment>Show the HUD on the main display. Refers to a monitor, not a window.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-placement.option.display-under-mouse">
        <source>Display Under Mouse</source>
        <extracomment>Show the HUD on whichever monitor the pointer is on.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-size.option.small">
        <source>Small</source>
        <extracomment>Size of the keyboard HUD overlay.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-size.option.standard">
        <source>Standard</source>
        <extracomment>Size of the keyboard HUD overlay. The default of three sizes.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-size.option.large">
        <source>Large</source>
        <extracomment>Size of the keyboard HUD overlay.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-theme.option.light">
        <source>Light</source>
        <extracomment>Appearance of the keyboard HUD: light colour scheme.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-theme.option.dark">
        <source>Dark</source>
        <extracomment>Appearance of the keyboard HUD: dark colour scheme.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.hud-theme.option.system">
        <source>Follow System</source>
        <extracomment>Appearance of the keyboard HUD follows the desktop&apos;s light or dark colour scheme.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut-animation-display.option.main-display">
        <source>Main Display</source>
        <extracomment>Show the shortcut animation on the main display. Refers to a monitor.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut-animation-display.option.display-under-mouse">
        <source>Display Under Mouse</source>
        <extracomment>Show the shortcut animation on whichever monitor the pointer is on.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.a11y-label">
        <source>Shortcut status</source>
        <extracomment>Screen reader label for the shortcut status line.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.move-action">
        <source>Move Vexlin to Applications…</source>
        <extracomment>Applications is the folder /Applications, where Vexlin installs itself. Vexlin is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut.title">
        <source>Shortcut</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut.message">
        <source>Choose the modifier used for the HUD and for switching applications.

%1

Hold it with 1–9 to switch to the applications pinned in the Dock file, or with A–Z to switch to mapped applications.</source>
        <oldsource>Choose the modifier used for HUD and App switching.

%1

Hold it with 1–9 to switch Dock Apps, or with A–Z to switch mapped Apps.</oldsource>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.hud-disabled">
        <source>Enable Keyboard HUD before testing this shortcut.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.ready">
        <source>Shortcut is ready.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.test-button.running">
        <source>Testing…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.test-button.idle">
        <source>Test Shortcut</source>
        <extracomment>Button that starts a five-second shortcut test.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.attention-title">
        <source>Launch at Login Needs Attention</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.retry-turning-off">
        <source>Retry Turning Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.repair-missing">
        <source>Repair Launch at Login to restore the missing autostart entry.</source>
        <oldsource>Repair Launch at Login to restore the missing login item.</oldsource>
        <extracomment>The autostart entry is the XDG desktop file that starts Vexlin at login.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.install-required">
        <source>Install Vexlin in Applications to enable Launch at Login.</source>
        <extracomment>Vexlin is the product name and is not translated; Applications is the folder /Applications.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.approval-required">
        <source>Your desktop has switched off Vexlin&apos;s autostart entry com.plumfern.Vexlin.desktop. Turn it on in your desktop&apos;s startup applications, or delete the entry and turn Launch at Login on again.</source>
        <oldsource>Approval is still required in Login Items Settings before Vexlin can launch at login.</oldsource>
        <extracomment>The autostart entry is the XDG desktop file that starts Vexlin at login, in the autostart folder; its file name and Vexlin are not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.open-login-items">
        <source>Open Autostart Folder…</source>
        <oldsource>Open Login Items Settings…</oldsource>
        <extracomment>Opens the folder of XDG autostart entries in the file manager.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.launch-at-login.moving">
        <source>Moving…</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.page-title">
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.section.hud">
        <source>Heads-Up Display (HUD)</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.section.animation">
        <source>Animation</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.diagnostic.test-button.a11y-hint">
        <source>Starts a five-second shortcut test.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.general.shortcut.a11y-label">
        <source>Shortcut modifier</source>
        <extracomment>Screen reader label for the modifier-key picker.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.replace-application.message">
        <source>Replace Vexlin in Applications?</source>
        <extracomment>Vexlin is the product name and Applications is the folder /Applications; neither is translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.replace-application.informative">
        <source>A Vexlin app is already installed in Applications. Replace it with this copy?</source>
        <extracomment>Vexlin is the product name and Applications is the folder /Applications; neither is translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.replace-application.confirm">
        <source>Replace</source>
        <extracomment>Button that overwrites the existing copy in the Applications folder.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.replace-application.cancel">
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.sidebar.general">
        <source>General</source>
        <extracomment>Settings sidebar row for the General pane.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.sidebar.usage">
        <source>Usage</source>
        <extracomment>Settings sidebar row for the Usage pane.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.info-button.a11y-label">
        <source>More information about %1</source>
        <extracomment>Screen reader label for the info button beside a settings row. %1 is that row&apos;s title.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="window.settings.title">
        <source>Vexlin Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.chart.category.hud">
        <source>HUD</source>
        <extracomment>Chart legend entry. HUD stays an abbreviation in every language.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.chart.category.digit">
        <source>Digit Shortcuts</source>
        <oldsource>Digit Map</oldsource>
        <extracomment>Chart legend entry: shortcuts bound to the digit keys.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.chart.category.letter">
        <source>Letter Shortcuts</source>
        <oldsource>Letter Map</oldsource>
        <extracomment>Chart legend entry: shortcuts bound to the letter keys.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.app.a11y-description">
        <source>Success %1, failure %2, total %3</source>
        <extracomment>Screen reader description of one application&apos;s usage bar. All three are counts.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.usage-reset.message">
        <source>Reset all usage data?</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.usage-reset.informative">
        <source>This permanently clears lifetime totals and the 90-day history.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.usage-reset.confirm">
        <source>Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="alert.usage-reset.cancel">
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.card.overall">
        <source>Overall</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.card.hud">
        <source>HUD</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.card.digit">
        <source>Digit Shortcuts</source>
        <oldsource>Digit Map</oldsource>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.card.letter">
        <source>Letter Shortcuts</source>
        <oldsource>Letter Map</oldsource>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.counting-since">
        <source>since %1</source>
        <extracomment>%1 is a locale-formatted calendar date.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.app.a11y-label">
        <source>Success and failure usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.page-title">
        <source>Usage</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.chart.title">
        <source>Daily Activity</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.section.per-app">
        <source>Per-Application Usage</source>
        <oldsource>Per-App Usage</oldsource>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.range.option.last-90-days">
        <source>Last 90 Days</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.range.option.all-time">
        <source>All Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.range.a11y-label">
        <source>Usage Range</source>
        <extracomment>Screen reader label for the 90-days / all-time selector.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.action.reset">
        <source>Reset Usage…</source>
        <extracomment>Button that clears all recorded usage.</extracomment>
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
    <message id="diagnostic.hotkeys.no-x-server">
        <source>The digit shortcuts cannot be set up: Vexlin has no working connection to the X server.</source>
        <extracomment>Shown when Vexlin has lost its X server or never reached one.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.register-held">
        <source>%1 is held by another program, and the X server gives a key combination to one program only.</source>
        <oldsource>%1-%2 is held by another program, and the X server gives a key combination to one program only.</oldsource>
        <extracomment>%1 is the key combination, such as Alt+5 (not translated).</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.linked-folder">
        <source>%1 cannot be opened: its %2 is a link or no folder, where a folder of the bundle itself belongs.</source>
        <extracomment>%1 is the file path of an application bundle, %2 a folder inside it (&quot;Contents&quot; or &quot;Contents/MacOS&quot;).</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.defaults.set-aside-running.title">
        <source>Settings File Was Damaged</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.defaults.set-aside-running.message">
        <source>Another program left Vexlin&apos;s settings file unreadable. Vexlin kept that file as %1 and saved its own settings in its place. %2</source>
        <extracomment>%1 is the path where the damaged file was kept, %2 the reason it could not be read.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.chart.a11y.value">
        <source>%1: %2</source>
        <extracomment>How a screen reader reads one value of the Daily Activity chart. %1 is the name of the chart&apos;s axis or series (&quot;Date&quot;, &quot;Count&quot;, &quot;Category&quot;, &quot;Month&quot;), %2 the value.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.chart.axis.month">
        <source>Month</source>
        <extracomment>The name of the chart&apos;s month rules, read by screen readers.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.chart.axis.date">
        <source>Date</source>
        <extracomment>The name of the chart&apos;s horizontal axis, the days, read by screen readers.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.chart.axis.count">
        <source>Count</source>
        <extracomment>The name of the chart&apos;s vertical axis, the number of switches, read by screen readers.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="settings.usage.chart.axis.category">
        <source>Category</source>
        <extracomment>The name of the chart&apos;s series (HUD, Digit Shortcuts, Letter Shortcuts), read by screen readers.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="login-item.comment">
        <source>Switch between applications from the keyboard</source>
        <extracomment>The description of Vexlin&apos;s autostart entry, shown in the desktop&apos;s list of programs started at login.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="panel.select-application.search">
        <source>Type a program&apos;s name</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="panel.select-application.list">
        <source>Installed programs</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.no-exec">
        <source>%1 cannot be opened: its Exec line names no program.</source>
        <extracomment>%1 is the file path of a desktop entry.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.program-not-found">
        <source>%1 cannot be opened: its program %2 is not installed or not executable.</source>
        <extracomment>%1 is the file path of a desktop entry, %2 the program its Exec line names.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.no-terminal">
        <source>%1 runs in a terminal, and this computer has no x-terminal-emulator to run it in.</source>
        <extracomment>%1 is the file path of a desktop entry; x-terminal-emulator is a program name, not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.missing-working-folder">
        <source>%1 cannot be opened: its working folder %2 does not exist.</source>
        <extracomment>%1 is the file path of a desktop entry, %2 the folder its Path key names.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.event-tap.creation-failed.no-session">
        <source>Vexlin could not start listening to the keyboard: it has no connection to the X server.</source>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD cannot start because Vexlin has no connection to the X server.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.event-tap.creation-failed.already-started">
        <source>Vexlin could not start listening to the keyboard: it is listening already.</source>
        <extracomment>Shown in the status menu and the shortcut test when the keyboard HUD cannot start because its keyboard listener runs already.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.terminal-program-name">
        <source>%1 cannot be opened in a terminal: the path of its program %2 holds &quot;=&quot;.</source>
        <extracomment>%1 is the file path of a desktop entry, %2 the program its Exec line names.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.dock.missing-file">
        <source>There is no Dock file yet, so no application is pinned to the digits 1–9. Vexlin reads them from %1; “Pin and map installed programs” in Vexlin.app/Contents/Resources/README.md tells how to write that file.</source>
        <oldsource>There is no Dock file yet, so no application is pinned to the digits 1–9. Vexlin reads them from %1; “Pin and map installed programs” in Vexlin&apos;s README tells how to write that file.</oldsource>
        <extracomment>%1 is the path where the Dock file goes, the property list that pins the applications of the digits 1–9. “Pin and map installed programs” is the title of a section of Vexlin&apos;s README, which the installed Vexlin.app keeps at the path named; neither is translated, nor is Dock.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="panel.select-application.other.filter">
        <source>Applications (*.app *.desktop)</source>
        <extracomment>The kinds of files the Other… dialog of the application chooser offers. *.app and *.desktop are file patterns and are not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="panel.select-application.other">
        <source>Other…</source>
        <extracomment>The last row of the application chooser: opens a file dialog for an application that the list does not hold (a bundle elsewhere, or a desktop entry that is not shown in menus).</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="panel.select-application.no-match">
        <source>No installed program matches “%1”. A program without a desktop entry (as older X tools are) gets one in ~/.local/share/applications; “Other…” picks a bundle from any folder, or an entry the list leaves out (NoDisplay) from an applications folder.</source>
        <oldsource>No installed program matches “%1”. A program without a desktop entry (as older X tools are) gets one in ~/.local/share/applications; “Other…” picks a bundle or an entry anywhere.</oldsource>
        <extracomment>Shown when the chooser&apos;s search finds no program. %1 is what was typed. ~/.local/share/applications is a folder and NoDisplay a key of desktop entries, neither is translated; “Other…” is the last row of the list.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="panel.select-application.other.title">
        <source>Other Application</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.hotkeys.dock-file-missing">
        <source>No Dock File Yet</source>
        <extracomment>Title of the panel shown when Alt with a digit is pressed before the Dock file, the list of applications pinned to the digits, has been written. Dock is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.digit.no-dock-file">
        <source>Digit Shortcuts: No Dock File Yet</source>
        <extracomment>Nothing is pinned to the digits because the Dock file has not been written yet. Dock is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.digit.dock-file-location">
        <source>Pin applications in %1</source>
        <extracomment>%1 is the path of the Dock file, which pins the applications of the digits 1–9. Dock is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="menu.status.digit.dock-file-help">
        <source>as “Pin and map installed programs” in Vexlin.app/Contents/Resources/README.md shows.</source>
        <oldsource>as “Pin and map installed programs” in the README shows.</oldsource>
        <extracomment>“Pin and map installed programs” is the title of a section of Vexlin&apos;s README, which the installed Vexlin.app keeps at the path named; neither is translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.terminal-shell">
        <source>it hands the words it runs to a shell</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.terminal-wayland">
        <source>it runs only in a Wayland session</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.terminal-dollar">
        <source>it would take a &quot;$&quot; in the command for an environment variable</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.terminal-refused">
        <source>%1 cannot be opened in the terminal %2: %3. Another terminal can be chosen with update-alternatives --config x-terminal-emulator.</source>
        <extracomment>%1 is the file path of a desktop entry, %2 the terminal&apos;s program name, %3 why it cannot be used; update-alternatives and x-terminal-emulator are not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.terminal-program-missing">
        <source>%1 runs in a terminal, and the terminal&apos;s program %2 is not installed.</source>
        <extracomment>%1 is the file path of a desktop entry, %2 a terminal&apos;s program name.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.replaceable-bundle">
        <source>%1 cannot be opened: other users could change what it runs (%2).</source>
        <extracomment>%1 is the file path of an application bundle, %2 why (in English, as the log has it).</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.replaceable-entry-program">
        <source>%1 cannot be opened: it lies in a folder other users may write to, and they could change what it runs (%2).</source>
        <extracomment>%1 is the file path of a desktop entry, %2 why (in English, as the log has it).</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.window-vanished">
        <source>The window of %1 closed as it was brought forward.</source>
        <extracomment>%1 is the file path of an application bundle.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.not-activated">
        <source>The window manager did not make the window of %1 the active one within %2 seconds.</source>
        <extracomment>%1 is the file path of an application bundle, %2 a number of seconds.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.started-without-window">
        <source>%1 was started but showed no window within %2 seconds.</source>
        <extracomment>%1 is the file path of an application bundle, %2 a number of seconds.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.started-without-window.remedy">
        <source>If it is a program without windows (a tray or background program), map the key to another application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.running-without-window">
        <source>%1 runs but showed no window within %2 seconds, so nothing was brought forward.</source>
        <extracomment>%1 is the file path of an application bundle, %2 a number of seconds.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.running-without-window.remedy">
        <source>If it should show a window, quit it and press the key again to start it afresh; otherwise map the key to another application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.repair-bundle">
        <source>Repair or reinstall the application (its bundle must hold its program as an executable file), or map the key to another application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.repair-entry">
        <source>Correct the desktop entry or install what it runs, or map the key to another application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.workspace.repair-program">
        <source>Make sure the program is installed and executable, or map the key to another application.</source>
        <translation type="unfinished"></translation>
    </message>
    <message id="diagnostic.mapping.invalid-desktop-entry">
        <source>%1 is not a desktop entry Vexlin can use: it must describe a program (Type=Application, its TryExec program installed), be the first of its name in the applications folders, and be one no other user may change.</source>
        <extracomment>%1 is an untranslated file name. Type=Application and TryExec are keys of the file and are not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message id="mapping-editor.error.entry-outside-folders">
        <source>%1 is not in an applications folder: Vexlin takes desktop entries from those folders only. Move it to ~/.local/share/applications and choose it there.</source>
        <extracomment>%1 is an untranslated file name. ~/.local/share/applications is a folder and is not translated.</extracomment>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>

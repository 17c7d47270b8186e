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
</context>
</TS>

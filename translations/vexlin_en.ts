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
</context>
</TS>

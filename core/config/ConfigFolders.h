// Where the settings live, and the names of the files there.
//
//   configuration folder  $XDG_CONFIG_HOME/Orvalin/Config (else ~/.config/Orvalin/Config), 0700
//   key map folder        $XDG_CONFIG_HOME/Orvalin/Key Maps
//   shared data folder    $KESTRA_SHARED_DATA/Orvalin (else <program folder>/../share/Orvalin):
//                         the installation's files (word lists, transfer software)
//   defaults folder       <shared data folder>/Defaults: an optional Orvalin.config and key map
//
// Looking up a folder creates it (with its missing parents) and gives its path with a trailing
// "/", so that folder + file name is a path. When the base folder cannot be determined or the
// folder cannot be created the result is empty, and so are the paths of the files in it: nothing
// is ever written into the current directory instead. A configuration folder created here is made
// readable by its owner only, since it holds the scrambled FTP passwords; an existing one keeps
// the mode it has.
//
// The files the program writes here are written through a temporary file beside them; one that a
// killed program left behind is removed at the next start (removeStaleTemporaries).
#pragma once

#include <QString>
#include <QStringList>

namespace kestra {

QString configFolder();
QString keyMapFolder();
QString sharedDataFolder();
QString defaultsFolder();

// Files of the configuration folder.
inline constexpr char kSettingsFileName[] = "Orvalin.config";
inline constexpr char kLayoutFileName[] = "Orvalin.layout";
inline constexpr char kDefaultLayoutFileName[] = "Orvalin.Default.layout";
inline constexpr char kHistoryFileName[] = "Orvalin.History.txt";
inline constexpr char kFtpSitesFileName[] = "Orvalin.Ftp.sites";

QString settingsFilePath();        // configuration folder + "Orvalin.config"
QString defaultSettingsFilePath(); // defaults folder + "Orvalin.config"
QString layoutFilePath();          // the user's menu and toolbar layout, written at shut-down
QString defaultLayoutFilePath();   // the built-in layout, written at every start-up
QString historyFilePath();         // the line editor's history list
QString ftpSitesFilePath();

// The settings file to load at start-up: the user's own when it exists, else the one in the
// defaults folder (which may not exist either).
QString settingsFileToLoad();

// The user's layout is loaded at start-up only when its modification time is later than that of
// the program file (a time that cannot be read counts as the earliest), so that a new version of
// the program starts with its own menus. programFile empty: the running program (/proc/self/exe).
bool layoutIsNewerThanProgram(const QString& layoutFile, const QString& programFile = QString());

// The history file: one entry per line, 8-bit code page, CR LF. Saving replaces the old file
// atomically; both give false on failure. A history that cannot be saved, or a file that exists
// and cannot be read, is noted for the user (FileProblems).
bool saveHistoryFile(const QStringList& entries);
bool loadHistoryFile(QStringList* entries);

// Writes `bytes` to the configuration folder's file `name` (see writeFileAtomic); a failure,
// also that of making the folder, is noted for the user with the file and the reason.
bool saveConfigFile(const char* name, const QByteArray& bytes, unsigned permissions = 0);
// Reads a file the program keeps; false when it does not exist, or (noted for the user) when it
// exists and cannot be read.
bool readOwnFile(const QString& path, QByteArray* bytes);

// Removes the temporary files that an interrupted save left beside the files the program writes
// (the configuration folder's files and the key maps). Call it only while no other copy of the
// program runs, since the temporary file of a save under way looks the same. How many went.
int removeStaleTemporaries();

} // namespace kestra

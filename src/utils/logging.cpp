/*
 * Defines the logging categories that the program's messages are filed under. Their names share
 * the prefix "orlumo.", so a Qt logging rule can address one area or, with orlumo.*, the whole
 * group.
 */
#include "utils/logging.h"

Q_LOGGING_CATEGORY(lcStartup, "orlumo.startup")
Q_LOGGING_CATEGORY(lcApp, "orlumo.app")
Q_LOGGING_CATEGORY(lcSettings, "orlumo.settings")
Q_LOGGING_CATEGORY(lcStore, "orlumo.store")
Q_LOGGING_CATEGORY(lcCompanies, "orlumo.companies")
Q_LOGGING_CATEGORY(lcAccounts, "orlumo.accounts")
Q_LOGGING_CATEGORY(lcSync, "orlumo.sync")
Q_LOGGING_CATEGORY(lcBackup, "orlumo.backup")
Q_LOGGING_CATEGORY(lcReports, "orlumo.reports")
Q_LOGGING_CATEGORY(lcRoles, "orlumo.roles")
Q_LOGGING_CATEGORY(lcTutorials, "orlumo.tutorials")
Q_LOGGING_CATEGORY(lcChat, "orlumo.chat")

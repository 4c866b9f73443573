#pragma once

#include <QString>

namespace tarvesk::backend {

class PgConnection;

// Copies the synced rows of a local backend's database file into the bundle's database, replacing its
// seeded roles and settings, so both backends hold one plant. Grants and public profiles are left to
// the bundle's triggers.
void copyPlant(const QString& localFile, PgConnection& pg);

}  // namespace tarvesk::backend

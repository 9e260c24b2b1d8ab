/*
 * Holds the SQL that builds the history schema step by step, in the order the steps run. The
 * runner starts after the version stored in the database, so a file at version 1 gets only the
 * second and third texts. Those two alter the table that the first one creates and cannot run
 * before it.
 */
#include "delivery/migrations.hpp"

namespace corva::delivery::migrations {

namespace {

// The search table has external content: it keeps only the index and reads the text from
// transcriptions by id. SQLite does not update such an index itself, so the triggers must.
// Removing an entry takes the old text, since FTS5 works out from it which terms to drop; an
// update is therefore a 'delete' with the old values followed by an insert.
constexpr std::string_view kInitialSchema = R"sql(-- Initial database schema for Corvane Phase 2W
-- Creates transcriptions table with FTS5 full-text search support

-- Main transcriptions table
CREATE TABLE IF NOT EXISTS transcriptions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    text TEXT NOT NULL,
    timestamp DATETIME DEFAULT CURRENT_TIMESTAMP,
    audio_file_path TEXT NOT NULL,
    duration_ms INTEGER NOT NULL,
    language TEXT
);

-- FTS5 virtual table for full-text search
CREATE VIRTUAL TABLE IF NOT EXISTS transcriptions_fts USING fts5(
    text,
    content='transcriptions',
    content_rowid='id'
);

-- Triggers to keep FTS5 in sync with main table
CREATE TRIGGER IF NOT EXISTS transcriptions_ai AFTER INSERT ON transcriptions BEGIN
    INSERT INTO transcriptions_fts(rowid, text) VALUES (new.id, new.text);
END;

CREATE TRIGGER IF NOT EXISTS transcriptions_ad AFTER DELETE ON transcriptions BEGIN
    INSERT INTO transcriptions_fts(transcriptions_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;

CREATE TRIGGER IF NOT EXISTS transcriptions_au AFTER UPDATE ON transcriptions BEGIN
    INSERT INTO transcriptions_fts(transcriptions_fts, rowid, text) VALUES ('delete', old.id, old.text);
    INSERT INTO transcriptions_fts(rowid, text) VALUES (new.id, new.text);
END;

-- Create index on timestamp for efficient recent queries
CREATE INDEX IF NOT EXISTS idx_transcriptions_timestamp ON transcriptions(timestamp DESC);
)sql";

// ADD COLUMN has no IF NOT EXISTS form, so a second run would fail; the stored version prevents
// that. A NOT NULL column can only be added with a default, and existing rows read as 0, not
// saved.
constexpr std::string_view kSavedColumn = R"sql(-- Add saved column to transcriptions table for retention policy support
-- This allows users to mark important transcriptions that should be preserved

ALTER TABLE transcriptions ADD COLUMN saved BOOLEAN NOT NULL DEFAULT 0;

-- Create index on saved column for efficient cleanup queries
CREATE INDEX IF NOT EXISTS idx_transcriptions_saved ON transcriptions(saved);
)sql";

// These columns are nullable without a default, so rows stored before this migration read NULL in
// them.
constexpr std::string_view kContextColumns = R"sql(-- Phase 4W: Add context awareness columns to transcriptions table
-- Adds window title, process name, and browser URL for context-aware transcription

-- Add context columns to transcriptions table
ALTER TABLE transcriptions ADD COLUMN window_title TEXT;
ALTER TABLE transcriptions ADD COLUMN process_name TEXT;
ALTER TABLE transcriptions ADD COLUMN browser_url TEXT;

-- Create index on process_name for filtering by application
CREATE INDEX IF NOT EXISTS idx_transcriptions_process ON transcriptions(process_name);
)sql";

}  // namespace

// Position decides the version: index 0 takes a file from 0 to 1. Append new texts at the end and
// raise the array size and LATEST_VERSION together; reordering would make existing files skip one
// step and repeat another.
const std::array<std::string_view, 3> MIGRATIONS = {kInitialSchema, kSavedColumn, kContextColumns};

}  // namespace corva::delivery::migrations

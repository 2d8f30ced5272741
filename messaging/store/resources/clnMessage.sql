-- The message database template: every new message database starts from these statements.
CREATE TABLE IF NOT EXISTS message (
  msgId TEXT NOT NULL,
  direction INTEGER,
  `from` TEXT,
  `to` TEXT,
  serverTimestamp REAL,
  chatType INTEGER,
  msgStatus INTEGER,
  localRead INTEGER DEFAULT 0,
  remoteUnread INTEGER DEFAULT 0,
  deliver INTEGER DEFAULT 0,
  raw BLOB,
  cid TEXT,
  mimeType INTEGER,
  sessionId TEXT,
  searchContent TEXT,
  sending INTEGER DEFAULT 0,
  secret BOOLEAN DEFAULT 0,
  snapReadTime TIMESTAMP,
  soundPlayed BOOLEAN DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_message_msgId ON message(msgId);
CREATE INDEX IF NOT EXISTS idx_message_cid_time ON message(cid, serverTimestamp);
CREATE INDEX IF NOT EXISTS idx_message_sessionId ON message(sessionId);
CREATE INDEX IF NOT EXISTS idx_message_cid_secret_time ON message(cid, secret, serverTimestamp, msgId);
CREATE INDEX IF NOT EXISTS idx_message_secret_to ON message(secret, `to`, cid);
CREATE INDEX IF NOT EXISTS idx_message_unread ON message(cid, secret) WHERE localRead IS NOT 1;
CREATE INDEX IF NOT EXISTS idx_message_cid_server_id ON message(cid, CAST(msgId AS INTEGER)) WHERE length(msgId) < 10;
CREATE TABLE IF NOT EXISTS conversation (
  cid TEXT NOT NULL UNIQUE,
  ctype INTEGER,
  unreadCount INTEGER DEFAULT 0,
  onTop INTEGER DEFAULT 0,
  lastMsgTimestamp REAL,
  sessionId TEXT,
  silent INTEGER DEFAULT 0,
  readOnly INTEGER DEFAULT 0
);
CREATE TABLE IF NOT EXISTS chatgroup (
  groupId INTEGER,
  adminId TEXT,
  iconURL TEXT,
  memberCount INTEGER,
  name TEXT,
  memberIDs TEXT,
  namePinyin TEXT,
  flag INTEGER DEFAULT 0,
  ownerId TEXT
);
CREATE INDEX IF NOT EXISTS idx_chatgroup_groupId ON chatgroup(groupId);
CREATE TABLE IF NOT EXISTS favor (
  msgId TEXT,
  raw BLOB,
  searchContent TEXT,
  senderName VARCHAR(100)
);
CREATE INDEX IF NOT EXISTS idx_favor_msgId ON favor(msgId);
CREATE UNIQUE INDEX IF NOT EXISTS idx_favor_msgId_unique ON favor(msgId);
CREATE TABLE IF NOT EXISTS userfile (
  fileURL TEXT,
  displayName TEXT,
  fileLength INTEGER,
  downloadTime REAL,
  picPre TEXT,
  cacheFileName TEXT
);
CREATE INDEX IF NOT EXISTS idx_userfile_downloadTime ON userfile(downloadTime);

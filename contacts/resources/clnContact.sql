-- The per-user directory database: one row per employee post and one per department.
-- Statements are separated by ";" at the end of a line.
CREATE TABLE IF NOT EXISTS employ (
    agoraId INTEGER,
    employId TEXT,
    name TEXT,
    photoUrl TEXT,
    officeNumber TEXT,
    mobileNumber TEXT,
    fixNumber TEXT,
    email TEXT,
    email2 TEXT,
    job TEXT,
    deptId TEXT,
    deptName TEXT,
    jobType INTEGER DEFAULT 0,
    state INTEGER DEFAULT 0,
    nameEng TEXT,
    jobEng TEXT,
    searchNamePy TEXT,
    searchNamePy4sort TEXT,
    nameNumberFull TEXT,
    nameNumberShort TEXT,
    orderNumber INTEGER DEFAULT 0,
    gender INTEGER DEFAULT 0,
    enterpriseAdmin INTEGER DEFAULT 0,
    deptAdmin INTEGER DEFAULT 0,
    hideMobile INTEGER DEFAULT 0,
    isAdmin INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_employ_employId ON employ(employId);
CREATE INDEX IF NOT EXISTS idx_employ_deptId ON employ(deptId);
CREATE INDEX IF NOT EXISTS idx_employ_agoraId ON employ(agoraId);
CREATE TABLE IF NOT EXISTS dept (
    deptId TEXT,
    name TEXT,
    parentId TEXT,
    sumNumber INTEGER DEFAULT 0,
    deep INTEGER DEFAULT 0,
    nameEng TEXT,
    state INTEGER DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_dept_deptId ON dept(deptId);
CREATE INDEX IF NOT EXISTS idx_dept_parentId ON dept(parentId);

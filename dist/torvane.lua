-- Wireshark dissector for Torvane wire captures (TORVANE_CAPTURE=FILE.pcapng).
--
-- The file has one interface of link type LINKTYPE_USER0 (147); every packet starts with
-- one record byte (frame, bytes dropped while hunting for sync, break, cable note), and
-- the pcapng direction flag says whether the tool sent or received it. This dissector
-- registers itself for that link type.
--
-- Installed with Torvane into Wireshark's global folder for Lua plugins; from a source
-- tree: wireshark -X lua_script:dist/torvane.lua site.pcapng

-- The protocol's numbers, spelled as the C++ code spells them (link/protocol_tags.h,
-- link/packet_structures.h, devices/devices.h, platform/pcapng.h). A unit test checks
-- that both sides agree, name by name.
-- BEGIN PROTOCOL TABLE
local T = {
    PACKET_SYNC0 = 0x91,
    PACKET_SYNC1 = 0x29,
    PACKET_SYNC2 = 0xA9,
    PACKET_KIND_LINK = 0xFD,
    DMX_KIND_NETWORK = 0x02,
    DMX_KIND_BOOT = 0x03,
    DMX_KIND_DATA = 0xFE,
    DMX_KIND_REBOOT = 0xFF,
    PACKET_OFS_KIND = 3,
    PACKET_OFS_DST = 4,
    PACKET_OFS_SRC = 8,
    PACKET_OFS_RESERVED1 = 12,
    PACKET_OFS_RESERVED2 = 14,
    PACKET_OFS_CHECKSUM = 16,
    PACKET_OFS_DSIZE = 18,
    PACKET_OFS_PAYLOAD = 19,
    PACKET_HEADER_SIZE = 19,
    PACKET_MAX_DSIZE = 255,
    PACKET_CLASS_STATUS = 1,
    PACKET_CLASS_COMMAND = 3,
    DMX_OFS_KIND = 3,
    DMX_OFS_DST = 4,
    DMX_OFS_SRC = 6,
    DMX_OFS_NUMBER = 8,
    DMX_OFS_DATA = 10,
    DMX_DATA_SIZE = 64,
    DMX_OFS_CRC = 74,
    DMX_PACKET_SIZE = 76,
    DMX_CRC_FIRST = 1,
    DMX_CRC_LENGTH = 73,
    DMX_OFS_SEED = 10,
    DMX_OFS_SCRAMBLED = 12,
    DMX_OFS_INNER_CRC = 72,
    CMD_NEW_UID = 0x10,
    CMD_IDENTIFY = 0x20,
    CMD_IDENTIFY_ANSWER = 0x21,
    CMD_TEST_RELAY = 0x30,
    CMD_LOCKED_LINK = 0x40,
    CMD_LOCKED_LINK_ACK = 0x41,
    CMD_LEARN = 0x50,
    CMD_EBOARD = 0x60,
    CMD_SETUP = 0x70,
    CMD_SERVICE = 0x80,
    CMD_REBOOT = 0xF0,
    CMD_FAMILY_MASK = 0xF0,
    CMD_ANSWER_MASK = 0x0F,
    CMD_LEARN_OK = 1,
    SERVICE_ITEM_OEM = 1,
    SERVICE_ITEM_PCM = 2,
    STATUS_TAG_PCM = 0x05,
    STATUS_TAG_STATUS = 0x06,
    STATUS_TAG_SETUP = 0x08,
    STATUS_TAG_EBOARD = 0x09,
    STATUS_TAG_MODE = 0x0A,
    STATUS_TAG_LINK_STATE = 0x0B,
    STATUS_TAG_CHANN = 0x0C,
    STATUS_TAG_TYPE = 0x0D,
    STATUS_TAG_ERROR = 0x0E,
    STATUS_TAG_CHANN_LEAD = 0x0F,
    STATUS_TAG_VER_M128 = 0xA0,
    STATUS_TAG_VER_M8 = 0xA1,
    STATUS_TAG_VER_FP = 0xA2,
    STATUS_TAG_VER_HAND = 0xA3,
    STATUS_TAG_VER_EM128 = 0xA4,
    STATUS_TAG_VER_EM8 = 0xA5,
    STATUS_TAG_VER_EFP = 0xA6,
    STATUS_TAG_BATT = 0xAF,
    TALD_STATUS_SUB_WORD = 1,
    SETUP_SUB_GROUPS = 1,
    SETUP_SUB_AUTORESET = 2,
    SETUP_SUB_BOARD_CHANNELS = 3,
    SETUP_SUB_ADDRESS = 4,
    SETUP_SUB_FPMUTE = 5,
    SETUP_SUB_PICKLE = 6,
    SETUP_SUB_BACKLIGHT = 7,
    SETUP_SUB_CHANNEL_LIMIT = 8,
    SETUP_SUB_BYPASS = 9,
    SETUP_SUB_NAME = 10,
    PCM_OFS_VERSION = 2,
    PCM_OFS_ROTATION = 5,
    PCM_OFS_VOLTS = 6,
    PCM_OFS_MODE = 12,
    PCM_OFS_SETUP_BLOCK = 14,
    PCM_OFS_MAX230 = 23,
    PCM_OFS_MIN230 = 25,
    PCM_OFS_TIME230 = 27,
    PCM_OFS_MAX110 = 28,
    PCM_OFS_MIN110 = 30,
    PCM_OFS_TIME110 = 32,
    PCM_MODE_230V = 0x01,
    PCM_MODE_DV = 0x02,
    BOOT_ANSWER_BOOT = "Boot",
    BOOT_ANSWER_END = "END",
    BOOT_ANSWER_PGMERR = "PGMERR",
    BOOT_ANSWER_OK = "OK",
    DEV_BRAND_NONE = 0x00,
    DEV_BRAND_VORNA = 0x10,
    DEV_BRAND_DURNFEL = 0x30,
    DEV_BRAND_TIMBERVALE = 0x40,
    DEV_BRAND_QRB = 0xF0,
    DEV_KIND_BASE = 1,
    DEV_KIND_TALD = 2,
    DEV_KIND_TALONE = 3,
    DEV_KIND_QMVERDA = 5,
    DEV_KIND_ZORFQ = 6,
    DEV_KIND_ZEM = 7,
    DEV_KIND_REZ = 8,
    DEV_CHANN_UP = 0x5A,
    DEV_CHANN_DOWN = 0xA5,
    DEV_CHANN_M = 0xAF,
    DEV_ERR_SYNC = 0x40,
    PCAPNG_LINKTYPE_USER0 = 147,
    PCAPNG_DIRECTION_NONE = 0,
    PCAPNG_DIRECTION_IN = 1,
    PCAPNG_DIRECTION_OUT = 2,
    CAPTURE_RECORD_FRAME = 1,
    CAPTURE_RECORD_UNFRAMED = 2,
    CAPTURE_RECORD_BREAK = 3,
    CAPTURE_RECORD_CABLE = 4,
}
-- END PROTOCOL TABLE

local TOOL_UID = 0xFFFFFFFF

local RECORDS = {
    [T.CAPTURE_RECORD_FRAME] = "Frame",
    [T.CAPTURE_RECORD_UNFRAMED] = "Bytes dropped while hunting for sync",
    [T.CAPTURE_RECORD_BREAK] = "Break",
    [T.CAPTURE_RECORD_CABLE] = "Cable",
}
local FRAME_KINDS = {
    [T.PACKET_KIND_LINK] = "Link packet",
    [T.DMX_KIND_NETWORK] = "Network frame",
    [T.DMX_KIND_BOOT] = "Bootloader answer",
    [T.DMX_KIND_DATA] = "Data frame / bootloader answer",
    [T.DMX_KIND_REBOOT] = "Reboot frame / bootloader answer",
}
local CLASSES = { [T.PACKET_CLASS_STATUS] = "Status", [T.PACKET_CLASS_COMMAND] = "Command" }
-- Command families by their high nibble.
local FAMILIES = {
    [T.CMD_NEW_UID] = "New UID",
    [T.CMD_IDENTIFY] = "Identify",
    [T.CMD_TEST_RELAY] = "Test relay",
    [T.CMD_LOCKED_LINK] = "Locked link",
    [T.CMD_LEARN] = "Learn",
    [T.CMD_EBOARD] = "Extension board",
    [T.CMD_SETUP] = "Setup",
    [T.CMD_SERVICE] = "Service",
    [T.CMD_REBOOT] = "Reboot",
}
local CODES = {}
for family, name in pairs(FAMILIES) do
    CODES[family] = name
    for low = 1, 15 do CODES[family + low] = name .. " answer" end
end
CODES[T.CMD_LOCKED_LINK] = "Locked link"
CODES[T.CMD_LOCKED_LINK_ACK] = "Locked link answer"
for low = 2, 15 do CODES[T.CMD_LOCKED_LINK + low] = "Sync" end

local TAGS = {
    [T.STATUS_TAG_PCM] = "Phase control",
    [T.STATUS_TAG_STATUS] = "Console status",
    [T.STATUS_TAG_SETUP] = "Setup",
    [T.STATUS_TAG_EBOARD] = "Boards",
    [T.STATUS_TAG_MODE] = "Mode",
    [T.STATUS_TAG_LINK_STATE] = "Locked links",
    [T.STATUS_TAG_CHANN] = "Channels",
    [T.STATUS_TAG_TYPE] = "Type",
    [T.STATUS_TAG_ERROR] = "Error",
    [T.STATUS_TAG_CHANN_LEAD] = "Channels (with leading bytes)",
    [T.STATUS_TAG_VER_M128] = "Version M128",
    [T.STATUS_TAG_VER_M8] = "Version M8",
    [T.STATUS_TAG_VER_FP] = "Version front panel",
    [T.STATUS_TAG_VER_HAND] = "Version hand-held unit",
    [T.STATUS_TAG_VER_EM128] = "Version board M128",
    [T.STATUS_TAG_VER_EM8] = "Version board M8",
    [T.STATUS_TAG_VER_EFP] = "Version board front panel",
    [T.STATUS_TAG_BATT] = "Battery",
}
local SETUP_TAGS = {
    [T.SETUP_SUB_GROUPS] = "Channel groups / multigroups",
    [T.SETUP_SUB_AUTORESET] = "Auto reset",
    [T.SETUP_SUB_BOARD_CHANNELS] = "Board channels",
    [T.SETUP_SUB_ADDRESS] = "Address",
    [T.SETUP_SUB_FPMUTE] = "Front-panel mute",
    [T.SETUP_SUB_PICKLE] = "Pickle",
    [T.SETUP_SUB_BACKLIGHT] = "Backlight",
    [T.SETUP_SUB_CHANNEL_LIMIT] = "Channel limit",
    [T.SETUP_SUB_BYPASS] = "Bypass time",
    [T.SETUP_SUB_NAME] = "Name",
}
local SERVICE_ITEMS = { [T.SERVICE_ITEM_OEM] = "OEM brand", [T.SERVICE_ITEM_PCM] = "Phase control" }
local BRANDS = {
    [T.DEV_BRAND_NONE] = "none",
    [T.DEV_BRAND_VORNA] = "VORNA",
    [T.DEV_BRAND_DURNFEL] = "DURN-FEL",
    [T.DEV_BRAND_TIMBERVALE] = "tiMBERvale",
    [T.DEV_BRAND_QRB] = "QRB",
}
-- The brand is the high nibble of the type byte: the masked field shows it shifted.
local BRAND_NIBBLES = {}
for code, name in pairs(BRANDS) do BRAND_NIBBLES[code / 16] = name end
local KINDS = {
    [T.DEV_KIND_BASE] = "base",
    [T.DEV_KIND_TALD] = "tald",
    [T.DEV_KIND_TALONE] = "talone",
    [T.DEV_KIND_QMVERDA] = "verda",
    [T.DEV_KIND_ZORFQ] = "zorfq",
    [T.DEV_KIND_ZEM] = "zem",
    [T.DEV_KIND_REZ] = "rez",
}
local MODES = {
    [0] = "STANDALONE", [1] = "TALD", [2] = "WIFI", [3] = "SLAVE", [4] = "MASTER",
    [5] = "LOCAL", [6] = "REMOTE", [7] = "ZEM", [8] = "PICKLE",
}
local CHANNEL_STATES = { [T.DEV_CHANN_UP] = "up", [T.DEV_CHANN_DOWN] = "down", [T.DEV_CHANN_M] = "M" }
local CHECK_STATUS = { [0] = "Bad", [1] = "Good", [2] = "Unverified" }
local ERROR_BITS = {
    { 0x01, "estop", "ESTOP" }, { 0x02, "loadcell", "LOADCELL" }, { 0x04, "fp", "FP" },
    { 0x08, "power", "POWER" }, { 0x10, "link", "LINK" }, { 0x20, "safety", "SAFETY" },
    { T.DEV_ERR_SYNC, "sync", "SYNC" }, { 0x80, "group_stop", "GROUP_STOP" },
}

local p = Proto("torvane", "Torvane device network")
local F = {
    record = ProtoField.uint8("torvane.record", "Record", base.DEC, RECORDS),
    note = ProtoField.string("torvane.note", "Cable"),
    unframed = ProtoField.bytes("torvane.unframed", "Unframed bytes"),
    sync = ProtoField.bytes("torvane.sync", "Sync"),
    frame_kind = ProtoField.uint8("torvane.frame_kind", "Kind", base.HEX, FRAME_KINDS),
    dst = ProtoField.uint32("torvane.dst", "Destination", base.HEX),
    src = ProtoField.uint32("torvane.src", "Source", base.HEX),
    reserved = ProtoField.bytes("torvane.reserved", "Reserved"),
    checksum = ProtoField.uint16("torvane.checksum", "Checksum", base.HEX),
    checksum_calc = ProtoField.uint16("torvane.checksum.calculated", "Calculated checksum", base.HEX),
    checksum_status = ProtoField.uint8("torvane.checksum.status", "Checksum status", base.DEC, CHECK_STATUS),
    dsize = ProtoField.uint8("torvane.dsize", "Data size"),
    class = ProtoField.uint8("torvane.class", "Class", base.DEC, CLASSES),
    code = ProtoField.uint8("torvane.code", "Code", base.HEX, CODES),
    n = ProtoField.uint8("torvane.n", "Data length"),
    data = ProtoField.bytes("torvane.data", "Data"),
    response_in = ProtoField.framenum("torvane.response_in", "Response in", base.NONE, frametype.RESPONSE),
    request_in = ProtoField.framenum("torvane.request_in", "Request in", base.NONE, frametype.REQUEST),
    item = ProtoField.bytes("torvane.item", "Item"),
    item_tag = ProtoField.uint8("torvane.item.tag", "Tag", base.HEX, TAGS),
    item_length = ProtoField.uint8("torvane.item.length", "Length"),
    type = ProtoField.uint8("torvane.type", "Type", base.HEX),
    brand = ProtoField.uint8("torvane.brand", "Brand", base.HEX, BRAND_NIBBLES, 0xF0),
    device_kind = ProtoField.uint8("torvane.device_kind", "Device kind", base.DEC, KINDS, 0x0F),
    mode = ProtoField.uint8("torvane.mode", "Mode", base.DEC, MODES),
    submode = ProtoField.uint8("torvane.submode", "Sub-mode"),
    error = ProtoField.uint16("torvane.error", "Error word", base.HEX),
    channels = ProtoField.uint8("torvane.channels", "Channels"),
    channel = ProtoField.uint8("torvane.channel", "Channel state", base.HEX, CHANNEL_STATES),
    lead = ProtoField.bytes("torvane.channel.lead", "Leading bytes"),
    version = ProtoField.string("torvane.version", "Version"),
    version_board = ProtoField.uint8("torvane.version.board", "Board"),
    battery = ProtoField.float("torvane.battery", "Battery (V)"),
    battery_raw = ProtoField.uint8("torvane.battery.raw", "Battery reading"),
    boards = ProtoField.uint8("torvane.boards", "Extension boards"),
    console_status = ProtoField.uint8("torvane.console.status", "Console status", base.HEX),
    console_word = ProtoField.uint16("torvane.console.word", "Console status word", base.HEX),
    linked = ProtoField.uint32("torvane.link.uid", "Linked UID", base.HEX),
    link_mode = ProtoField.uint8("torvane.link.mode", "Link mode"),
    setup_tag = ProtoField.uint8("torvane.setup.tag", "Setup tag", base.DEC, SETUP_TAGS),
    setup_value = ProtoField.bytes("torvane.setup.value", "Value"),
    name = ProtoField.string("torvane.name", "Name"),
    pcm_version = ProtoField.string("torvane.pcm.version", "Phase control version"),
    pcm_rotation = ProtoField.uint8("torvane.pcm.rotation", "Rotation"),
    pcm_volts = ProtoField.uint16("torvane.pcm.volts", "Phase voltage (V)"),
    pcm_mode = ProtoField.uint8("torvane.pcm.mode", "Phase control mode", base.HEX),
    pcm_230v = ProtoField.bool("torvane.pcm.mode.230v", "230 V", 8, nil, T.PCM_MODE_230V),
    pcm_dv = ProtoField.bool("torvane.pcm.mode.dv", "DV", 8, nil, T.PCM_MODE_DV),
    pcm_limit = ProtoField.uint16("torvane.pcm.limit", "Voltage limit (V)"),
    pcm_time = ProtoField.uint8("torvane.pcm.time", "Time"),
    new_uid = ProtoField.uint32("torvane.new_uid", "New UID", base.HEX),
    service_item = ProtoField.uint8("torvane.service.item", "Service item", base.DEC, SERVICE_ITEMS),
    service_brand = ProtoField.uint8("torvane.service.brand", "OEM brand", base.HEX, BRAND_NIBBLES, 0xF0),
    service_pcm = ProtoField.string("torvane.service.pcm", "Phase control request"),
    learn_channels = ProtoField.uint8("torvane.learn.channels", "Channels counted"),
    learn_error = ProtoField.uint8("torvane.learn.error", "Learn error"),
    target = ProtoField.string("torvane.reboot.target", "Target"),
    dmx_dst = ProtoField.uint16("torvane.dmx.dst", "Destination", base.HEX),
    dmx_src = ProtoField.uint16("torvane.dmx.src", "Source", base.HEX),
    fw_frame = ProtoField.uint16("torvane.fw.frame", "Frame number"),
    dmx_data = ProtoField.bytes("torvane.dmx.data", "Data"),
    crc = ProtoField.uint16("torvane.crc", "CRC", base.HEX),
    crc_calc = ProtoField.uint16("torvane.crc.calculated", "Calculated CRC", base.HEX),
    crc_status = ProtoField.uint8("torvane.crc.status", "CRC status", base.DEC, CHECK_STATUS),
    boot_answer = ProtoField.string("torvane.boot.answer", "Bootloader answer"),
    boot_ok = ProtoField.uint16("torvane.boot.ok_frame", "Acknowledged frame"),
}
for _, bit in ipairs(ERROR_BITS) do
    F["error_" .. bit[2]] = ProtoField.bool("torvane.error." .. bit[2], bit[3], 16, nil, bit[1])
end
local fieldList = {}
for _, f in pairs(F) do fieldList[#fieldList + 1] = f end
p.fields = fieldList

local E = {
    checksum = ProtoExpert.new("torvane.checksum.bad", "Bad checksum", expert.group.CHECKSUM, expert.severity.WARN),
    crc = ProtoExpert.new("torvane.crc.bad", "Bad CRC", expert.group.CHECKSUM, expert.severity.WARN),
    short = ProtoExpert.new("torvane.short", "Frame cut short", expert.group.PROTOCOL, expert.severity.WARN),
    item = ProtoExpert.new("torvane.item.past", "Item runs past the payload", expert.group.PROTOCOL, expert.severity.WARN),
    unframed = ProtoExpert.new("torvane.unframed.dropped", "Bytes the receiver dropped while hunting for sync", expert.group.SEQUENCE, expert.severity.NOTE),
}
p.experts = { E.checksum, E.crc, E.short, E.item, E.unframed }

local direction = Field.new("frame.packet_flags_direction")

-- Request and answer pairs, found on the first pass: frame number -> frame number.
local answerOf, requestOf, pending = {}, {}, {}

function p.init()
    answerOf, requestOf, pending = {}, {}, {}
end

local function uidText(v) return string.format("%08X", v) end

-- Text of a fixed field: up to its first NUL.
local function text(range)
    return (range:string():gsub("%z.*$", ""))
end

-- CRC-16/KERMIT, the CRC of the 76-byte frames.
local function kermit(tvb, first, count)
    local crc = 0
    for i = first, first + count - 1 do
        local x = bit.band(bit.bxor(tvb(i, 1):uint(), bit.band(crc, 0xFF)), 0xFF)
        x = bit.band(bit.bxor(x, bit.lshift(x, 4)), 0xFF)
        crc = bit.band(bit.bxor(bit.bor(bit.lshift(x, 8), bit.rshift(crc, 8)),
                                bit.rshift(x, 4), bit.lshift(x, 3)), 0xFFFF)
    end
    return crc
end

local function versionText(tvb, off, count)
    local parts = {}
    for i = 0, count - 1 do
        local v = tvb(off + i, 1):uint()
        -- The third number of a version may be a letter.
        parts[#parts + 1] = (i == 2 and v > 0x40) and string.char(v) or tostring(v)
    end
    return table.concat(parts, ".")
end

-- Sub-items (tag, length, value) of a setup item or request; returns the name if one.
local function setupItems(tvb, tree, off, stop)
    local name
    while off + 2 <= stop do
        local tag, len = tvb(off, 1):uint(), tvb(off + 1, 1):uint()
        if off + 2 + len > stop then
            tree:add_proto_expert_info(E.item)
            break
        end
        local sub = tree:add(F.setup_tag, tvb(off, 1))
        sub:append_text(string.format(" (%d bytes)", len))
        if len > 0 then
            if tag == T.SETUP_SUB_NAME then
                name = text(tvb(off + 2, len))
                sub:add(F.name, tvb(off + 2, len), name)
            else
                sub:add(F.setup_value, tvb(off + 2, len))
            end
        end
        off = off + 2 + len
    end
    return name
end

local function addPcm(tvb, tree, v, len)
    -- Offsets of the device record count from the item's length byte.
    local function at(ofs, size) return (ofs - 1 + size <= len) and tvb(v + ofs - 1, size) or nil end
    local r = at(T.PCM_OFS_VERSION, 2)
    if r then tree:add(F.pcm_version, r, versionText(tvb, v + T.PCM_OFS_VERSION - 1, 2)) end
    r = at(T.PCM_OFS_ROTATION, 1)
    if r then tree:add(F.pcm_rotation, r) end
    for k = 0, 2 do
        r = at(T.PCM_OFS_VOLTS + 2 * k, 2)
        if r then tree:add_le(F.pcm_volts, r) end
    end
    r = at(T.PCM_OFS_MODE, 1)
    if r then
        local m = tree:add(F.pcm_mode, r)
        m:add(F.pcm_230v, r)
        m:add(F.pcm_dv, r)
    end
    for _, ofs in ipairs({ T.PCM_OFS_MAX230, T.PCM_OFS_MIN230, T.PCM_OFS_MAX110, T.PCM_OFS_MIN110 }) do
        r = at(ofs, 2)
        if r then tree:add_le(F.pcm_limit, r) end
    end
    for _, ofs in ipairs({ T.PCM_OFS_TIME230, T.PCM_OFS_TIME110 }) do
        r = at(ofs, 1)
        if r then tree:add(F.pcm_time, r) end
    end
end

local VERSION_TAGS = {
    [T.STATUS_TAG_VER_M128] = false, [T.STATUS_TAG_VER_M8] = false, [T.STATUS_TAG_VER_FP] = false,
    [T.STATUS_TAG_VER_HAND] = false, [T.STATUS_TAG_VER_EM128] = true, [T.STATUS_TAG_VER_EM8] = true,
    [T.STATUS_TAG_VER_EFP] = true,
}

-- One status item; `s` collects what the Info column shows.
local function statusItem(tvb, tree, off, s)
    local tag, len = tvb(off, 1):uint(), tvb(off + 1, 1):uint()
    local t = tree:add(F.item, tvb(off, 2 + len))
    t:set_text(string.format("%s (tag 0x%02X, %d bytes)", TAGS[tag] or "Unknown item", tag, len))
    t:add(F.item_tag, tvb(off, 1))
    t:add(F.item_length, tvb(off + 1, 1))
    local v = off + 2
    if tag == T.STATUS_TAG_TYPE and len >= 1 then
        local r = tvb(v, 1)
        t:add(F.type, r)
        t:add(F.brand, r)
        t:add(F.device_kind, r)
        s.kind = KINDS[bit.band(r:uint(), 0x0F)]
    elseif tag == T.STATUS_TAG_MODE and len >= 1 then
        t:add(F.mode, tvb(v, 1))
        s.mode = MODES[tvb(v, 1):uint()] or tostring(tvb(v, 1):uint())
        if len >= 2 then t:add(F.submode, tvb(v + 1, 1)) end
    elseif tag == T.STATUS_TAG_ERROR and (len == 1 or len == 2) then
        local r = tvb(v, len)
        local e = t:add(F.error, r, r:le_uint())
        local names = {}
        for _, b in ipairs(ERROR_BITS) do
            e:add(F["error_" .. b[2]], r, r:le_uint())
            if bit.band(r:le_uint(), b[1]) ~= 0 then names[#names + 1] = b[3] end
        end
        if #names > 0 then e:append_text(" " .. table.concat(names, " ")) end
    elseif tag == T.STATUS_TAG_CHANN or tag == T.STATUS_TAG_CHANN_LEAD then
        local first = v
        if tag == T.STATUS_TAG_CHANN_LEAD then
            if len >= 3 then t:add(F.lead, tvb(v, 3)) end
            first = v + 3
        end
        local count = v + len - first
        if count > 0 then
            t:add(F.channels, tvb(off + 1, 1), count)
            for i = 0, count - 1 do
                t:add(F.channel, tvb(first + i, 1)):prepend_text(string.format("Channel %d: ", i))
            end
        end
    elseif VERSION_TAGS[tag] ~= nil then
        local numbers, count = v, len
        if VERSION_TAGS[tag] and len >= 1 then
            t:add(F.version_board, tvb(v, 1))
            numbers, count = v + 1, len - 1
        end
        if count > 0 then t:add(F.version, tvb(numbers, count), versionText(tvb, numbers, count)) end
    elseif tag == T.STATUS_TAG_BATT and len >= 1 then
        local raw = tvb(v, 1):uint()
        t:add(F.battery_raw, tvb(v, 1))
        t:add(F.battery, tvb(v, 1), raw * 0.01 * 65 / 18)
    elseif tag == T.STATUS_TAG_EBOARD and len >= 1 then
        t:add(F.boards, tvb(v, 1))
    elseif tag == T.STATUS_TAG_SETUP then
        s.name = setupItems(tvb, t, v, v + len) or s.name
    elseif tag == T.STATUS_TAG_STATUS then
        local q, stop = v, v + len
        while q + 2 <= stop do
            local sub, n = tvb(q, 1):uint(), tvb(q + 1, 1):uint()
            if q + 2 + n > stop then break end
            if sub == T.TALD_STATUS_SUB_WORD and n >= 3 then
                t:add(F.console_status, tvb(q + 2, 1))
                t:add_le(F.console_word, tvb(q + 3, 2))
            end
            q = q + 2 + n
        end
    elseif tag == T.STATUS_TAG_LINK_STATE then
        for i = 0, math.floor(len / 4) - 1 do
            t:add_le(F.linked, tvb(v + 4 * i, 4))
        end
    elseif tag == T.STATUS_TAG_PCM then
        addPcm(tvb, t, v, len)
    end
end

local function statusPacket(tvb, tree, pay, stop, src)
    local s = {}
    local i = pay + 1
    while i + 2 <= stop do
        local len = tvb(i + 1, 1):uint()
        if i + 2 + len > stop then
            tree:add_proto_expert_info(E.item)
            break
        end
        statusItem(tvb, tree, i, s)
        i = i + 2 + len
    end
    local info = "Status " .. uidText(src)
    if s.name and s.name ~= "" then info = info .. " " .. s.name end
    if s.mode then info = info .. " mode " .. s.mode end
    return info
end

-- Request/answer pairs: a request of a family to a device, then that device's answer.
local function link(pinfo, tree, request, family, uid)
    local key = family .. ":" .. uid
    if not pinfo.visited then
        if request then
            pending[key] = pinfo.number
        elseif pending[key] then
            requestOf[pinfo.number] = pending[key]
            answerOf[pending[key]] = answerOf[pending[key]] or pinfo.number
            pending[key] = nil
        end
    end
    if request and answerOf[pinfo.number] then
        tree:add(F.response_in, answerOf[pinfo.number]):set_generated()
    elseif not request and requestOf[pinfo.number] then
        tree:add(F.request_in, requestOf[pinfo.number]):set_generated()
    end
end

local function commandPacket(tvb, pinfo, tree, pay, dsize, src, dst)
    if dsize < 2 then return "Command without a code" end
    local code = tvb(pay + 1, 1):uint()
    tree:add(F.code, tvb(pay + 1, 1))
    local family = bit.band(code, T.CMD_FAMILY_MASK)
    local request = src == TOOL_UID
    local name = FAMILIES[family] or string.format("Code 0x%02X", code)
    if family == T.CMD_LOCKED_LINK and code ~= T.CMD_LOCKED_LINK and code ~= T.CMD_LOCKED_LINK_ACK then
        return "Sync from " .. uidText(src)
    end
    local info = request and (name .. " request → " .. uidText(dst)) or (name .. " answer ← " .. uidText(src))
    link(pinfo, tree, request, family, request and dst or src)
    if dsize < 3 then return info end
    tree:add(F.n, tvb(pay + 2, 1))
    local d, n = pay + 3, math.min(tvb(pay + 2, 1):uint(), dsize - 3)
    if n > 0 then tree:add(F.data, tvb(d, n)) end
    if request and family == T.CMD_REBOOT and n > 0 then
        local target = text(tvb(d, n))
        tree:add(F.target, tvb(d, n), target)
        info = info .. " target " .. target
    elseif request and family == T.CMD_NEW_UID and n >= 4 then
        tree:add_le(F.new_uid, tvb(d, 4))
        info = info .. " new UID " .. uidText(tvb(d, 4):le_uint())
    elseif request and family == T.CMD_SETUP then
        setupItems(tvb, tree, d, d + n)
    elseif request and family == T.CMD_EBOARD and n >= 1 then
        tree:add(F.boards, tvb(d, 1))
        local rest = pay + 3 + n
        if rest + 2 <= pay + dsize and tvb(rest, 1):uint() == T.STATUS_TAG_SETUP then
            local len = math.min(tvb(rest + 1, 1):uint(), pay + dsize - rest - 2)
            setupItems(tvb, tree, rest + 2, rest + 2 + len)
        end
    elseif request and family == T.CMD_LOCKED_LINK and n >= 1 then
        tree:add(F.link_mode, tvb(d, 1))
        for i = 0, math.floor((n - 1) / 4) - 1 do tree:add_le(F.linked, tvb(d + 1 + 4 * i, 4)) end
    elseif request and family == T.CMD_SERVICE and n >= 2 then
        local item, size = tvb(d, 1):uint(), tvb(d + 1, 1):uint()
        tree:add(F.service_item, tvb(d, 1))
        if item == T.SERVICE_ITEM_OEM and size >= 1 and n >= 3 then
            tree:add(F.service_brand, tvb(d + 2, 1))
            info = info .. " OEM brand " .. (BRANDS[bit.band(tvb(d + 2, 1):uint(), 0xF0)] or "?")
        elseif item == T.SERVICE_ITEM_PCM and size >= 1 and n >= 3 then
            local what = tvb(d + 2, 1):uint() == string.byte("A") and "calibration" or "phase control setup"
            tree:add(F.service_pcm, tvb(d + 2, math.min(size, n - 2)), what)
            info = info .. " " .. what
        end
    elseif not request and family == T.CMD_LEARN and n >= 1 then
        if bit.band(code, T.CMD_ANSWER_MASK) == T.CMD_LEARN_OK then
            tree:add(F.learn_channels, tvb(d, 1))
        else
            tree:add(F.learn_error, tvb(d, 1))
        end
    elseif not request and family == T.CMD_LOCKED_LINK and n >= 1 then
        tree:add(F.link_mode, tvb(d, 1))
    end
    return info
end

local function linkPacket(tvb, pinfo, tree, off, length)
    local avail = length - off
    tree:add(F.frame_kind, tvb(off + T.PACKET_OFS_KIND, 1))
    if avail < T.PACKET_HEADER_SIZE then
        tree:add_proto_expert_info(E.short)
        return "Link packet cut short"
    end
    local dst = tvb(off + T.PACKET_OFS_DST, 4):le_uint()
    local src = tvb(off + T.PACKET_OFS_SRC, 4):le_uint()
    tree:add_le(F.dst, tvb(off + T.PACKET_OFS_DST, 4))
    tree:add_le(F.src, tvb(off + T.PACKET_OFS_SRC, 4))
    pinfo.cols.src = src == TOOL_UID and "Torvane" or uidText(src)
    pinfo.cols.dst = dst == TOOL_UID and "all" or uidText(dst)
    tree:add(F.reserved, tvb(off + T.PACKET_OFS_RESERVED1, 4))
    local dsize = tvb(off + T.PACKET_OFS_DSIZE, 1):uint()
    local whole = T.PACKET_HEADER_SIZE + dsize
    local ck = tree:add_le(F.checksum, tvb(off + T.PACKET_OFS_CHECKSUM, 2))
    tree:add(F.dsize, tvb(off + T.PACKET_OFS_DSIZE, 1))
    if avail < whole then
        tree:add(F.checksum_status, 2):set_generated()
        tree:add_proto_expert_info(E.short)
        return string.format("Link packet cut short (%d of %d bytes) %08X → %08X", avail, whole, src, dst)
    end
    local sum = 0
    for i = 0, whole - 1 do
        if i ~= T.PACKET_OFS_CHECKSUM and i ~= T.PACKET_OFS_CHECKSUM + 1 then
            sum = sum + tvb(off + i, 1):uint()
        end
    end
    sum = sum % 65536
    local good = sum == tvb(off + T.PACKET_OFS_CHECKSUM, 2):le_uint()
    ck:add(F.checksum_calc, tvb(off + T.PACKET_OFS_CHECKSUM, 2), sum):set_generated()
    ck:add(F.checksum_status, tvb(off + T.PACKET_OFS_CHECKSUM, 2), good and 1 or 0):set_generated()
    if not good then ck:add_proto_expert_info(E.checksum) end
    local info
    local pay = off + T.PACKET_OFS_PAYLOAD
    if dsize < 1 then
        info = "Link packet without payload " .. uidText(src)
    else
        local class = tvb(pay, 1):uint()
        tree:add(F.class, tvb(pay, 1))
        if class == T.PACKET_CLASS_STATUS then
            info = statusPacket(tvb, tree, pay, pay + dsize, src)
        elseif class == T.PACKET_CLASS_COMMAND then
            info = commandPacket(tvb, pinfo, tree, pay, dsize, src, dst)
        else
            info = string.format("Class %d packet %08X → %08X", class, src, dst)
        end
    end
    if not good then info = info .. " [bad checksum]" end
    return info
end

local function startsWith(tvb, off, text)
    return tvb(off, #text):string() == text
end

local function dmxPacket(tvb, tree, off, length, kind, sent)
    tree:add(F.frame_kind, tvb(off + T.DMX_OFS_KIND, 1))
    if length - off < T.DMX_PACKET_SIZE then
        tree:add_proto_expert_info(E.short)
        return string.format("%s cut short (%d of %d bytes)", FRAME_KINDS[kind], length - off, T.DMX_PACKET_SIZE)
    end
    tree:add_le(F.dmx_dst, tvb(off + T.DMX_OFS_DST, 2))
    tree:add_le(F.dmx_src, tvb(off + T.DMX_OFS_SRC, 2))
    local number = tvb(off + T.DMX_OFS_NUMBER, 2):le_uint()
    local data = off + T.DMX_OFS_DATA
    tree:add(F.dmx_data, tvb(data, T.DMX_DATA_SIZE))
    local stored = tvb(off + T.DMX_OFS_CRC, 2):le_uint()
    local computed = kermit(tvb, off + T.DMX_CRC_FIRST, T.DMX_CRC_LENGTH)
    local c = tree:add_le(F.crc, tvb(off + T.DMX_OFS_CRC, 2))
    c:add(F.crc_calc, tvb(off + T.DMX_OFS_CRC, 2), computed):set_generated()
    c:add(F.crc_status, tvb(off + T.DMX_OFS_CRC, 2), stored == computed and 1 or 0):set_generated()
    if stored ~= computed then c:add_proto_expert_info(E.crc) end
    local info
    if kind == T.DMX_KIND_NETWORK then
        tree:add_le(F.fw_frame, tvb(off + T.DMX_OFS_NUMBER, 2))
        info = string.format("Network frame %d", number)
    elseif sent and kind == T.DMX_KIND_DATA then
        tree:add_le(F.fw_frame, tvb(off + T.DMX_OFS_NUMBER, 2))
        info = string.format("Data frame %d", number)
    elseif sent and kind == T.DMX_KIND_REBOOT then
        local target = text(tvb(data, T.DMX_DATA_SIZE))
        tree:add(F.target, tvb(data, T.DMX_DATA_SIZE), target)
        info = "Broadcast reboot target " .. target
    else
        local answer
        for _, a in ipairs({ T.BOOT_ANSWER_BOOT, T.BOOT_ANSWER_END, T.BOOT_ANSWER_PGMERR, T.BOOT_ANSWER_OK }) do
            if startsWith(tvb, data, a) then answer = a break end
        end
        if answer then
            tree:add(F.boot_answer, tvb(data, #answer), answer)
            info = "Boot answer " .. answer
            if answer == T.BOOT_ANSWER_OK then
                tree:add_le(F.boot_ok, tvb(data + #answer, 2))
                info = info .. " " .. tvb(data + #answer, 2):le_uint()
            end
        else
            info = "Boot answer (unknown)"
        end
    end
    if stored ~= computed then info = info .. " [bad CRC]" end
    return info
end

local function framePacket(tvb, pinfo, tree, off, sent)
    local length = tvb:len()
    local avail = length - off
    if avail < 4 or tvb(off, 1):uint() ~= T.PACKET_SYNC0 or tvb(off + 1, 1):uint() ~= T.PACKET_SYNC1
        or tvb(off + 2, 1):uint() ~= T.PACKET_SYNC2 then
        tree:add_proto_expert_info(E.short)
        return string.format("Fragment of %d bytes without sync", avail)
    end
    tree:add(F.sync, tvb(off, 3))
    local kind = tvb(off + 3, 1):uint()
    if kind == T.PACKET_KIND_LINK then
        return linkPacket(tvb, pinfo, tree, off, length)
    elseif FRAME_KINDS[kind] then
        return dmxPacket(tvb, tree, off, length, kind, sent)
    end
    tree:add(F.frame_kind, tvb(off + 3, 1))
    return string.format("Frame of unknown kind 0x%02X", kind)
end

function p.dissector(tvb, pinfo, root)
    if tvb:len() < 1 then return 0 end
    pinfo.cols.protocol = "Torvane"
    local tree = root:add(p, tvb())
    local record = tvb(0, 1):uint()
    tree:add(F.record, tvb(0, 1))
    local dir = direction()
    local sent = dir ~= nil and dir.value == T.PCAPNG_DIRECTION_OUT
    local info
    if record == T.CAPTURE_RECORD_FRAME then
        info = framePacket(tvb, pinfo, tree, 1, sent)
    elseif record == T.CAPTURE_RECORD_UNFRAMED then
        if tvb:len() > 1 then tree:add(F.unframed, tvb(1)) end
        tree:add_proto_expert_info(E.unframed)
        info = string.format("%d bytes dropped while hunting for sync", tvb:len() - 1)
    elseif record == T.CAPTURE_RECORD_BREAK then
        info = "Break"
    elseif record == T.CAPTURE_RECORD_CABLE then
        local text = tvb:len() > 1 and tvb(1):string() or ""
        if tvb:len() > 1 then tree:add(F.note, tvb(1), text) end
        info = text:sub(1, 1):upper() .. text:sub(2)
    else
        info = string.format("Record of unknown kind %d", record)
    end
    pinfo.cols.info = info
    return tvb:len()
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, p)

-- AnyNet: the framing that Omron AnyNet TCP/IP gateways speak on TCP port 1023.
--
-- Every frame is a 10-byte header (multi-byte fields little-endian) and a body:
--   0-1 frame type (0 FINS, 1 C-mode, 255 network-type query), 2 network, 3 node,
--   4-5 reserved, 6 timeout in tenths of a second, 7 gateway error byte (NSB, 0 = none),
--   8-9 body length.
-- A network-type query is the bare header (its length field says 10 all the same); its
-- answer carries the network's name as text. FINS bodies are FINS commands and responses
-- without the FINS header; they are handed to Wireshark's own FINS dissector behind a
-- header made up from the AnyNet one. C-mode bodies are decoded here.
--
-- Load it with `wireshark -X lua_script:anynet.lua` (tshark alike), or copy it into the
-- personal Lua plugins folder (Help > About Wireshark > Folders). Display filters use the
-- prefix anynet, for example `anynet.node == 5` or `anynet.cmode.end_code != 0`.

local anynet = Proto("anynet", "AnyNet gateway frame")

local HEADER_LEN = 10
local MAX_BODY_LEN = 2050  -- the largest body a gateway takes
local DEFAULT_PORT = 1023

local TYPE_FINS = 0
local TYPE_CMODE = 1
local TYPE_QUERY = 255
local frame_types = {
  [TYPE_FINS] = "FINS",
  [TYPE_CMODE] = "C-mode",
  [TYPE_QUERY] = "network-type query",
}

local gateway_errors = {
  [0x00] = "none",
  [0x01] = "no controller on that network",
  [0x02] = "network known but not the node",
  [0x10] = "malformed frame",
}

-- C-mode memory areas by read code; the write code is the read code + 1.
local cmode_areas = {
  [0x00] = { name = "IR/SR", width = 2 },
  [0x02] = { name = "LR", width = 2 },
  [0x04] = { name = "HR", width = 2 },
  [0x06] = { name = "TC PV", width = 2 },
  [0x08] = { name = "TC status", width = 1 },
  [0x0A] = { name = "DM", width = 2 },
  [0x1C] = { name = "AR", width = 2 },
}
local CMODE_STATUS = 0x10
local CMODE_MODE_CHANGE = 0x11
local CMODE_CLOCK_WRITE = 0x2D

local cmode_commands = {
  [CMODE_STATUS] = "status read",
  [CMODE_MODE_CHANGE] = "mode change",
  [CMODE_CLOCK_WRITE] = "clock write",
}
for code, area in pairs(cmode_areas) do
  cmode_commands[code] = "read " .. area.name
  cmode_commands[code + 1] = "write " .. area.name
end

local cmode_end_codes = {
  [0x00] = "normal",
  [0x01] = "not executable in RUN mode",
  [0x02] = "not executable in MONITOR mode",
  [0x04] = "address over",
  [0x0B] = "not executable in PROGRAM mode",
  [0x13] = "FCS error",
  [0x14] = "format error",
  [0x15] = "entry data error",
  [0x16] = "command not supported",
  [0x18] = "frame length error",
  [0x19] = "not executable",
}

local cmode_modes = { [0x01] = "program", [0x02] = "monitor", [0x04] = "run" }
local cmode_run_states = { [0x00] = "stopped", [0x01] = "running" }

-- FINS commands the driver sends, for the summary line; the FINS dissector names the rest.
local fins_commands = {
  [0x0101] = "memory area read",
  [0x0102] = "memory area write",
  [0x0401] = "run",
  [0x0402] = "stop",
  [0x0601] = "controller status read",
  [0x0701] = "clock read",
  [0x0702] = "clock write",
  [0x2101] = "error clear",
}

-- The FINS header (ICF, RSV, GCT, DNA, DA1, DA2, SNA, SA1, SA2, SID) that the FINS
-- dissector expects in front of a command or a response.
local FINS_ICF_COMMAND = 0x80  -- gateway in use, command, response required
local FINS_ICF_RESPONSE = 0xC0 -- gateway in use, response
local FINS_GATEWAY_COUNT = 0x02

local fields = {
  type = ProtoField.uint16("anynet.type", "Frame type", base.DEC, frame_types),
  response = ProtoField.bool("anynet.response", "Direction", base.NONE,
                             { "answer from the gateway", "request to the gateway" }),
  network = ProtoField.uint8("anynet.network", "Network", base.DEC),
  node = ProtoField.uint8("anynet.node", "Node", base.DEC),
  reserved = ProtoField.uint16("anynet.reserved", "Reserved", base.HEX),
  timeout = ProtoField.uint8("anynet.timeout", "Timeout (tenths of a second)", base.DEC),
  nsb = ProtoField.uint8("anynet.nsb", "Gateway error (NSB)", base.HEX, gateway_errors),
  length = ProtoField.uint16("anynet.length", "Body length", base.DEC),
  request_in = ProtoField.framenum("anynet.request_in", "Request in frame", base.NONE,
                                   frametype.REQUEST),
  response_in = ProtoField.framenum("anynet.response_in", "Answer in frame", base.NONE,
                                    frametype.RESPONSE),
  network_type = ProtoField.string("anynet.network_type", "Network type"),
  body = ProtoField.bytes("anynet.body", "Body"),
  fins_command = ProtoField.uint16("anynet.fins.command", "FINS command", base.HEX, fins_commands),
  fins_end_code = ProtoField.uint16("anynet.fins.end_code", "FINS end code", base.HEX),
  cmode_command = ProtoField.uint8("anynet.cmode.command", "Command", base.HEX, cmode_commands,
                                   0x7F),
  cmode_echo_bit7 = ProtoField.bool("anynet.cmode.echo_bit7", "Echo with bit 7", 8, nil, 0x80),
  cmode_end_code = ProtoField.uint8("anynet.cmode.end_code", "End code", base.HEX,
                                    cmode_end_codes),
  cmode_address = ProtoField.uint16("anynet.cmode.address", "Address", base.DEC),
  cmode_count = ProtoField.uint16("anynet.cmode.count", "Count", base.DEC),
  cmode_data = ProtoField.bytes("anynet.cmode.data", "Data"),
  cmode_word = ProtoField.uint16("anynet.cmode.word", "Word", base.HEX_DEC),
  cmode_byte = ProtoField.uint8("anynet.cmode.byte", "Byte", base.HEX_DEC),
  cmode_mode = ProtoField.uint8("anynet.cmode.mode", "Mode", base.HEX, cmode_modes),
  cmode_clock = ProtoField.string("anynet.cmode.clock", "Clock"),
  cmode_run_state = ProtoField.uint8("anynet.cmode.status.run", "Operating status", base.HEX,
                                     cmode_run_states),
  cmode_error_flags = ProtoField.uint8("anynet.cmode.status.errors", "Error flags", base.HEX),
  cmode_net_status = ProtoField.uint8("anynet.cmode.status.network", "Network status", base.HEX),
  cmode_lan_status = ProtoField.uint8("anynet.cmode.status.lan", "LAN status", base.HEX),
}
local field_list = {}
for _, f in pairs(fields) do field_list[#field_list + 1] = f end
anynet.fields = field_list

local experts = {
  short = ProtoExpert.new("anynet.short", "Body shorter than the header announces",
                          expert.group.MALFORMED, expert.severity.ERROR),
  unknown_type = ProtoExpert.new("anynet.unknown_type", "Unknown frame type",
                                 expert.group.PROTOCOL, expert.severity.ERROR),
  gateway_error = ProtoExpert.new("anynet.gateway_error", "Gateway error",
                                  expert.group.RESPONSE_CODE, expert.severity.WARN),
  node_mismatch = ProtoExpert.new("anynet.node_mismatch", "Answer names another node",
                                  expert.group.SEQUENCE, expert.severity.WARN),
  no_request = ProtoExpert.new("anynet.no_request", "Answer without an outstanding request",
                               expert.group.SEQUENCE, expert.severity.WARN),
  wrong_echo = ProtoExpert.new("anynet.wrong_echo", "Answer echoes another command",
                               expert.group.SEQUENCE, expert.severity.WARN),
  end_code = ProtoExpert.new("anynet.end_code", "Command not executed",
                             expert.group.RESPONSE_CODE, expert.severity.WARN),
  bad_body = ProtoExpert.new("anynet.bad_body", "Body does not fit the command",
                             expert.group.MALFORMED, expert.severity.WARN),
  too_long = ProtoExpert.new("anynet.too_long", "Body length above 2050",
                             expert.group.MALFORMED, expert.severity.ERROR),
}
anynet.experts = { experts.short, experts.unknown_type, experts.gateway_error,
                   experts.node_mismatch, experts.no_request, experts.wrong_echo,
                   experts.end_code, experts.bad_body, experts.too_long }

anynet.prefs.port = Pref.uint("TCP port", DEFAULT_PORT, "TCP port of the AnyNet gateways")

local tcp_stream = Field.new("tcp.stream")

-- Requests waiting for their answers, per TCP stream, and what each AnyNet frame was
-- matched with on the first pass (Wireshark dissects packets again when they are clicked).
local pending = {}
local matches = {}

function anynet.init()
  pending = {}
  matches = {}
end

local function hex2(v) return string.format("%02X", v) end
local function hex4(v) return string.format("%04X", v) end

local function bcd(v)
  local hi, lo = math.floor(v / 16), v % 16
  if hi > 9 or lo > 9 then return nil end
  return hi * 10 + lo
end

-- "2024-03-15 10:30:45" from BCD bytes, or nil when one is not BCD.
local function clock_text(year, month, day, hour, minute, second)
  local y, mo, d, h, mi, s = bcd(year), bcd(month), bcd(day), bcd(hour), bcd(minute), bcd(second)
  if not (y and mo and d and h and mi and s) then return nil end
  y = y + (y < 70 and 2000 or 1900)
  return string.format("%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s)
end

local function add_elements(tree, body, offset, width)
  local count = 0
  while offset + width <= body:len() do
    if width == 2 then
      tree:add(fields.cmode_word, body(offset, 2))
    else
      tree:add(fields.cmode_byte, body(offset, 1))
    end
    offset = offset + width
    count = count + 1
  end
  if offset < body:len() then
    tree:add_proto_expert_info(experts.bad_body, "Half an element at the end of the data")
  end
  return count
end

-- C-mode request body: command, address, count or data.
local function dissect_cmode_request(body, tree)
  if body:len() < 1 then return "C-mode (empty)" end
  local cmd = body(0, 1):uint()
  tree:add(fields.cmode_command, body(0, 1))
  local name = cmode_commands[cmd] or ("command " .. hex2(cmd))
  local read_area = cmode_areas[cmd]
  local write_area = (cmd % 2 == 1) and cmode_areas[cmd - 1] or nil
  if read_area then
    if body:len() ~= 5 then
      tree:add_proto_expert_info(experts.bad_body, "A read is code, address and count")
      return name
    end
    local addr, count = body(1, 2):uint(), body(3, 2):uint()
    tree:add(fields.cmode_address, body(1, 2))
    tree:add(fields.cmode_count, body(3, 2))
    return string.format("%s addr %d count %d", name, addr, count)
  elseif write_area then
    if body:len() < 3 + write_area.width then
      tree:add_proto_expert_info(experts.bad_body, "A write is code, address and data")
      return name
    end
    local addr = body(1, 2):uint()
    tree:add(fields.cmode_address, body(1, 2))
    local data = tree:add(fields.cmode_data, body(3))
    local count = add_elements(data, body, 3, write_area.width)
    return string.format("%s addr %d count %d", name, addr, count)
  elseif cmd == CMODE_MODE_CHANGE then
    if body:len() ~= 2 then
      tree:add_proto_expert_info(experts.bad_body, "A mode change is code and mode")
      return name
    end
    tree:add(fields.cmode_mode, body(1, 1))
    return name .. " to " .. (cmode_modes[body(1, 1):uint()] or hex2(body(1, 1):uint()))
  elseif cmd == CMODE_CLOCK_WRITE then
    if body:len() ~= 8 then
      tree:add_proto_expert_info(experts.bad_body, "A clock write is code and 7 BCD bytes")
      return name
    end
    -- minute second day hour year month weekday
    local text = clock_text(body(5, 1):uint(), body(6, 1):uint(), body(3, 1):uint(),
                            body(4, 1):uint(), body(1, 1):uint(), body(2, 1):uint())
    if text then
      text = text .. ", weekday " .. body(7, 1):uint()
      tree:add(fields.cmode_clock, body(1, 7), text)
      return name .. " " .. text
    end
    tree:add_proto_expert_info(experts.bad_body, "Clock bytes are not BCD")
    return name
  elseif cmd == CMODE_STATUS then
    if body:len() ~= 1 then
      tree:add_proto_expert_info(experts.bad_body, "A status read is the code alone")
    end
    return name
  end
  if body:len() > 1 then tree:add(fields.cmode_data, body(1)) end
  return name
end

-- C-mode answer body: echoed command, end code, data.
local function dissect_cmode_answer(body, tree, request)
  if body:len() < 2 then
    tree:add_proto_expert_info(experts.bad_body, "A C-mode answer starts with command and end code")
    return "C-mode answer without end code"
  end
  local cmd = body(0, 1):uint() % 0x80
  tree:add(fields.cmode_command, body(0, 1))
  tree:add(fields.cmode_echo_bit7, body(0, 1))
  local name = cmode_commands[cmd] or ("command " .. hex2(cmd))
  if request and request.command and request.command ~= cmd then
    tree:add_proto_expert_info(experts.wrong_echo, string.format(
      "Answer echoes command %s, the request was %s", hex2(cmd), hex2(request.command)))
  end
  local end_code = body(1, 1):uint()
  tree:add(fields.cmode_end_code, body(1, 1))
  local summary = string.format("%s end %s", name, hex2(end_code))
  if end_code ~= 0 then
    local meaning = cmode_end_codes[end_code] or "unknown end code"
    tree:add_proto_expert_info(experts.end_code,
                               string.format("C-mode end code %s: %s", hex2(end_code), meaning))
    summary = summary .. " (" .. meaning .. ")"
  end
  if body:len() == 2 then return summary end
  local area = cmode_areas[cmd]
  if area then
    local data = tree:add(fields.cmode_data, body(2))
    local count = add_elements(data, body, 2, area.width)
    summary = summary .. string.format(" count %d", count)
  elseif cmd == CMODE_STATUS and body:len() == 7 then
    -- mode, operating status, error flags, network status, LAN status
    tree:add(fields.cmode_mode, body(2, 1))
    tree:add(fields.cmode_run_state, body(3, 1))
    tree:add(fields.cmode_error_flags, body(4, 1))
    tree:add(fields.cmode_net_status, body(5, 1))
    tree:add(fields.cmode_lan_status, body(6, 1))
    summary = summary .. " mode " .. (cmode_modes[body(2, 1):uint()] or hex2(body(2, 1):uint()))
  else
    tree:add(fields.cmode_data, body(2))
  end
  return summary
end

local function fins_dissector()
  return DissectorTable.get("udp.port"):get_dissector(9600)
end

-- What the summary line tells about a FINS request's parameters.
local function fins_request_details(command, body)
  local n = body:len()
  if (command == 0x0101 or command == 0x0102) and n >= 8 then
    return string.format(" area %s addr %d count %d", hex2(body(2, 1):uint()), body(3, 2):uint(),
                         body(6, 2):uint())
  elseif command == 0x0401 and n >= 5 then
    return " mode " .. hex2(body(4, 1):uint())
  elseif command == 0x2101 and n >= 4 then
    return " code " .. hex4(body(2, 2):uint())
  elseif command == 0x0702 and n >= 7 then
    local second = n >= 8 and body(7, 1):uint() or 0
    local text = clock_text(body(2, 1):uint(), body(3, 1):uint(), body(4, 1):uint(),
                            body(5, 1):uint(), body(6, 1):uint(), second)
    return text and (" " .. text) or ""
  end
  return ""
end

-- Hands a FINS body to the FINS dissector behind a made-up FINS header: a command goes
-- from the host (network 0, node 0) to the AnyNet destination, a response comes back.
local function dissect_fins(body, tree, pinfo, root, is_answer, network, node, request)
  local summary
  if body:len() >= 2 then
    local command = body(0, 2):uint()
    tree:add(fields.fins_command, body(0, 2))
    summary = fins_commands[command] or ("command " .. hex4(command))
    if not is_answer then summary = summary .. fins_request_details(command, body) end
    if is_answer and request and request.command and request.command ~= command then
      tree:add_proto_expert_info(experts.wrong_echo, string.format(
        "Answer echoes command %s, the request was %s", hex4(command), hex4(request.command)))
    end
    if is_answer and body:len() >= 4 then
      local end_code = body(2, 2):uint()
      tree:add(fields.fins_end_code, body(2, 2))
      summary = summary .. " end " .. hex4(end_code)
      if end_code ~= 0 then
        tree:add_proto_expert_info(experts.end_code,
                                   string.format("FINS end code %s", hex4(end_code)))
      end
    end
  else
    summary = "FINS body without command code"
    tree:add_proto_expert_info(experts.bad_body, "A FINS body starts with a command code")
  end
  local fins = fins_dissector()
  if fins == nil or body:len() < 2 then
    tree:add(fields.body, body())
    return summary
  end
  local header
  if is_answer then
    header = { FINS_ICF_RESPONSE, 0, FINS_GATEWAY_COUNT, 0, 0, 0, network, node, 0, 0 }
  else
    header = { FINS_ICF_COMMAND, 0, FINS_GATEWAY_COUNT, network, node, 0, 0, 0, 0, 0 }
  end
  local hex = {}
  for i, b in ipairs(header) do hex[i] = string.format("%02x", b) end
  local bytes = ByteArray.new(table.concat(hex))
  bytes:append(body():bytes())
  fins:call(bytes:tvb("FINS frame"), pinfo, root)
  return summary
end

local function direction_is_answer(pinfo)
  local port = anynet.prefs.port
  local matched = pinfo.match_uint
  if matched and (matched == pinfo.src_port or matched == pinfo.dst_port) then port = matched end
  return pinfo.src_port == port
end

-- Length of the frame at offset (its header is there), as the gateway frames it, and
-- whether the header looks like one: a capture that starts within a frame, or garbage,
-- must not make the reassembly wait for a length that never comes.
local function frame_length(tvb, offset, is_answer)
  local ftype = tvb(offset, 2):le_uint()
  if ftype == TYPE_QUERY and not is_answer then return HEADER_LEN, true end
  local body_len = tvb(offset + 8, 2):le_uint()
  return HEADER_LEN + body_len, frame_types[ftype] ~= nil and body_len <= MAX_BODY_LEN
end

local function stream_key()
  local s = tcp_stream()
  return s and s.value or -1
end

-- Pairs answers with requests on the first pass; later passes read what was found.
-- key: the packet and the frame's place among the AnyNet frames of that packet.
local function match(pinfo, key, is_answer, info)
  if pinfo.visited then return matches[key] end
  local stream = stream_key()
  pending[stream] = pending[stream] or {}
  local queue = pending[stream]
  if not is_answer then
    info.frame = pinfo.number
    queue[#queue + 1] = info
    matches[key] = info
    return info
  end
  local request = table.remove(queue, 1)
  if request then request.answer = pinfo.number end
  matches[key] = request or false
  return request
end

local function dissect_frame(tvb, pinfo, tree, key, is_answer, wanted, plausible)
  local available = tvb:len()
  local item = tree:add(anynet, tvb())
  local ftype = tvb(0, 2):le_uint()
  local network, node = tvb(2, 1):uint(), tvb(3, 1):uint()
  local nsb = tvb(7, 1):uint()
  local body_len = tvb(8, 2):le_uint()
  item:add_le(fields.type, tvb(0, 2))
  item:add(fields.response, is_answer):set_generated()
  item:add(fields.network, tvb(2, 1))
  item:add(fields.node, tvb(3, 1))
  item:add_le(fields.reserved, tvb(4, 2))
  item:add(fields.timeout, tvb(6, 1)):append_text(string.format(" (%.1f s)", tvb(6, 1):uint() / 10))
  item:add(fields.nsb, tvb(7, 1))
  item:add_le(fields.length, tvb(8, 2))

  local command
  if ftype == TYPE_FINS and not is_answer and available >= HEADER_LEN + 2 then
    command = tvb(HEADER_LEN, 2):uint()
  elseif ftype == TYPE_CMODE and not is_answer and available >= HEADER_LEN + 1 then
    command = tvb(HEADER_LEN, 1):uint()
  end
  local request = match(pinfo, key, is_answer,
                        { type = ftype, network = network, node = node, command = command })
  if is_answer then
    if request then
      item:add(fields.request_in, request.frame):set_generated()
    else
      item:add_proto_expert_info(experts.no_request)
    end
  elseif request and request.answer then
    item:add(fields.response_in, request.answer):set_generated()
  end

  local type_name = frame_types[ftype] or ("type " .. ftype)
  local summary = (is_answer and "Answer " or "Request ") .. type_name
  if ftype ~= TYPE_QUERY then summary = summary .. string.format(" %d:%d", network, node) end
  item:append_text(string.format(", %s", summary))

  if is_answer and request and ftype ~= TYPE_QUERY and node ~= request.node then
    item:add_proto_expert_info(experts.node_mismatch, string.format(
      "Answer names node %d, the request went to node %d", node, request.node))
  end
  if not frame_types[ftype] then
    item:add_proto_expert_info(experts.unknown_type, string.format("Unknown frame type %d", ftype))
  end
  if nsb ~= 0 then
    local meaning = gateway_errors[nsb] or "unknown gateway error"
    item:add_proto_expert_info(experts.gateway_error,
                               string.format("Gateway error %s: %s", hex2(nsb), meaning))
    summary = summary .. string.format(" gateway error %s (%s)", hex2(nsb), meaning)
  end
  if body_len > MAX_BODY_LEN and not (ftype == TYPE_QUERY and not is_answer) then
    item:add_proto_expert_info(experts.too_long, string.format("Body length %d", body_len))
  end
  if available < wanted and plausible then
    item:add_proto_expert_info(experts.short, string.format(
      "Body length %d, only %d bytes follow the header", body_len, available - HEADER_LEN))
  end

  local body = available > HEADER_LEN and tvb(HEADER_LEN):tvb() or nil
  if ftype == TYPE_QUERY then
    if is_answer then
      if body then
        local text = body(0):string()
        item:add(fields.network_type, body(0))
        summary = summary .. string.format(' "%s"', text)
      else
        summary = summary .. " (no text)"
      end
    end
  elseif body and ftype == TYPE_FINS then
    summary = summary .. " " .. dissect_fins(body, item, pinfo, tree, is_answer, network, node,
                                             request)
  elseif body and ftype == TYPE_CMODE then
    if is_answer then
      summary = summary .. " " .. dissect_cmode_answer(body, item, request)
    else
      summary = summary .. " " .. dissect_cmode_request(body, item)
    end
  elseif body then
    item:add(fields.body, body())
  end
  return summary
end

-- One packet may carry the end of one frame and several more; the private table lives as
-- long as the packet's dissection, across the calls for its reassembled and its own data.
local function dissected_frames(pinfo)
  return tonumber(pinfo.private.anynet_frames or "0")
end

local function add_summary(pinfo, summary)
  local count = dissected_frames(pinfo)
  local info = count == 0 and summary or (pinfo.private.anynet_info .. " ; " .. summary)
  pinfo.private.anynet_frames = tostring(count + 1)
  pinfo.private.anynet_info = info
  -- The FINS dissector writes its own columns; the AnyNet summary goes over them.
  pinfo.cols.protocol = "AnyNet"
  pinfo.cols.info = info
end

function anynet.dissector(tvb, pinfo, tree)
  local is_answer = direction_is_answer(pinfo)
  local total = tvb:len()
  local offset = 0
  while offset < total do
    local remaining = total - offset
    local wanted, plausible
    if remaining >= HEADER_LEN then wanted, plausible = frame_length(tvb, offset, is_answer) end
    if wanted == nil or remaining < wanted then
      if pinfo.can_desegment > 0 and (wanted == nil or plausible) then
        pinfo.desegment_offset = offset
        pinfo.desegment_len = wanted and (wanted - remaining) or DESEGMENT_ONE_MORE_SEGMENT
        return total
      end
      if wanted == nil then
        local item = tree:add(anynet, tvb(offset))
        item:add_proto_expert_info(experts.short, "Less than a whole header")
        add_summary(pinfo, "Short header")
        break
      end
    end
    local len = math.min(wanted, remaining)
    local key = pinfo.number .. ":" .. dissected_frames(pinfo)
    add_summary(pinfo, dissect_frame(tvb(offset, len):tvb(), pinfo, tree, key, is_answer, wanted,
                                     plausible))
    offset = offset + len
  end
  return total
end

local registered_port
local function register_port()
  local ports = DissectorTable.get("tcp.port")
  if registered_port then ports:remove(registered_port, anynet) end
  registered_port = anynet.prefs.port
  ports:add(registered_port, anynet)
end

function anynet.prefs_changed()
  if registered_port ~= anynet.prefs.port then register_port() end
end

register_port()

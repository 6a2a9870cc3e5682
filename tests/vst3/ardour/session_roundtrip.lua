-- A headless Ardour session with the plug-in on a stereo track: it processes audio (bounced
-- through the track), its parameters are set, the session is saved, closed and loaded again, and
-- the plug-in comes back with the same values and the same sound.
--
-- Run by run_ardour_test.sh through ardour7-lua; everything comes from the environment:
--   TC_SESSION_DIR   an empty folder for the session
--   TC_PLUGIN        the plug-in's class name (as the VST3 scanner cached it)
--   TC_LEVEL         "index=value[,index=value...]": a level parameter and a plain value in dB,
--                    checked against the bounced signal's level (any further values are set with
--                    it, to make the plug-in otherwise transparent)
--   TC_SETTINGS      "index=value,index=value,...": more plain values, set before saving
--   TC_LATENCY       optional: the latency in samples those settings give; Ardour must learn it
--                    (through the plug-in's restart request) before and after the reload
--   TC_LATENCY_SWITCHES  optional "index=value:latency,...": with the transport rolling and no
--                    editor open, each value is set in turn through Ardour's own control (and
--                    read back once, as Ardour's generic plug-in window does), and Ardour's
--                    latency must follow within 1 s with no other call made for it
--                    (the last one should leave the value TC_SETTINGS gave)
-- Ends with the line "session round trip passed", or raises an error (exit status 1).

local function parse_settings(text)
	local settings = {}
	for index, value in string.gmatch(text or "", "(%d+)=([-%d.e]+)") do
		settings[#settings + 1] = { index = tonumber(index), value = tonumber(value) }
	end
	return settings
end

local function check(condition, message)
	if not condition then
		error(message, 2)
	end
end

local function db(x) return 20 * math.log(x, 10) end

local session_dir = os.getenv("TC_SESSION_DIR")
local plugin_name = os.getenv("TC_PLUGIN")
local level_settings = parse_settings(os.getenv("TC_LEVEL"))
local level = level_settings[1]
local settings = parse_settings(os.getenv("TC_SETTINGS"))
local latency = tonumber(os.getenv("TC_LATENCY") or "")
local switches = {}
for index, value, samples in string.gmatch(os.getenv("TC_LATENCY_SWITCHES") or "", "(%d+)=([-%d.e]+):(%d+)") do
	switches[#switches + 1] = { index = tonumber(index), value = tonumber(value), latency = tonumber(samples) }
end
check(session_dir and plugin_name and level, "TC_SESSION_DIR, TC_PLUGIN and TC_LEVEL are required")

local rate = 48000
AudioEngine:set_backend("None (Dummy)", "", "")
check(create_session(session_dir, "roundtrip", rate), "cannot create a session in " .. session_dir)

-- A stereo track: a noise generator first, then the plug-in.
local track = Session:new_audio_track(2, 2, nil, 1, "Stereo", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true):front()
check(not track:isnil() and track:n_inputs():n_audio() == 2, "no stereo track")
local noise = ARDOUR.LuaAPI.new_luaproc(Session, "ACE Noise")
check(not noise:isnil(), "Ardour's ACE Noise generator is missing")
track:add_processor_by_index(noise, 0, nil, true)
local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, ARDOUR.PluginType.VST3, "")
check(not proc:isnil(), "Ardour does not know the VST3 plug-in " .. plugin_name .. " (scanned?)")
check(track:add_processor_by_index(proc, 1, nil, true) == 0, "cannot insert the plug-in")
local plugin = proc:to_insert():plugin(0)
print(string.format("%s: %d parameters", plugin:name(), plugin:parameter_count()))

local function get(p, index) return (ARDOUR.LuaAPI.get_processor_param(p, index, true)) end
local function set(p, index, value)
	check(ARDOUR.LuaAPI.set_processor_param(p, index, value), "cannot set parameter " .. index)
end
-- The host hands changes to the plug-in in its next process cycle.
local function let_it_process() ARDOUR.LuaAPI.usleep(500000) end

-- The latency Ardour compensates on the track, once it settles. Reading parameters is what
-- Ardour's own interface does on its main thread; the plug-in tells the host of a new latency
-- from such calls when no editor lends it a run loop.
local function settled_latency(expected)
	for _ = 1, 20 do
		if track:signal_latency() == expected then break end
		get(proc, 0)
		ARDOUR.LuaAPI.usleep(100000)
	end
	return track:signal_latency()
end

-- Bounce one second through the track, up to and including `endpoint`: its RMS level.
local function bounce_rms(endpoint, name)
	local region = track:bounce_range(0, rate, ARDOUR.InterThreadInfo(), endpoint, true, name, false)
	check(not region:isnil(), "the bounce " .. name .. " failed")
	local audio = region:to_audioregion()
	local rms = audio:rms(nil)
	local peak = audio:maximum_amplitude(nil)
	check(rms == rms and rms > 1e-6 and peak < 100, "the bounce " .. name .. " is silent or not finite")
	return rms
end

-- 1. It processes audio: its level parameter moves the level of the bounced signal.
for _, s in ipairs(level_settings) do
	set(proc, s.index, s.value)
end
let_it_process()
local dry = bounce_rms(noise, "dry")
local wet = bounce_rms(proc, "wet")
local gain = db(wet / dry)
print(string.format("dry %.2f dBFS, through the plug-in %.2f dBFS: %.2f dB (expected %.2f)",
	db(dry), db(wet), gain, level.value))
check(math.abs(gain - level.value) < 1.5, "the plug-in's level does not show in its output")

-- 2. More settings; read back as the host shows them.
for _, s in ipairs(settings) do
	set(proc, s.index, s.value)
end
let_it_process()
local saved = {}
for i = 0, plugin:parameter_count() - 1 do
	saved[i] = get(proc, i)
end
for _, s in ipairs(settings) do
	print(string.format("  %-24s %g", plugin:parameter_label(s.index), saved[s.index]))
	check(math.abs(saved[s.index] - s.value) <= 1e-3 * math.max(1, math.abs(s.value)),
		"parameter " .. s.index .. " reads " .. saved[s.index] .. ", not " .. s.value)
end
if latency then
	local reported = settled_latency(latency)
	print(string.format("latency on the track: %d samples", reported))
	check(reported == latency, "Ardour did not learn the new latency (" .. reported .. " samples)")
end
if #switches > 0 then
	-- Playing, as a user would be, with nothing but Ardour's own controls touching the plug-in.
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 40 do
		if Session:transport_rolling() then break end
		ARDOUR.LuaAPI.usleep(50000)
	end
	check(Session:transport_rolling(), "the transport does not roll")
	for _, s in ipairs(switches) do
		-- What Ardour's generic plug-in window does on a change: set the control, then show
		-- the control's new value (its Changed signal makes the window read it back on the
		-- main thread, once). Nothing else is called until the latency has followed.
		set(proc, s.index, s.value)
		get(proc, s.index)
		local waited = 0
		while track:signal_latency() ~= s.latency and waited < 1000 do
			ARDOUR.LuaAPI.usleep(20000)
			waited = waited + 20
		end
		print(string.format("rolling: parameter %d = %g, latency on the track %d samples after %d ms",
			s.index, s.value, track:signal_latency(), waited))
		check(track:signal_latency() == s.latency,
			"Ardour's latency did not follow within 1 s (" .. track:signal_latency() .. " samples)")
	end
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 40 do
		if not Session:transport_rolling() then break end
		ARDOUR.LuaAPI.usleep(50000)
	end
end
local before = bounce_rms(proc, "before")

-- 3. Save, close, load.
check(Session:save_state("", false, false, false, false, false) == 0, "saving the session failed")
close_session()
check(load_session(session_dir, "roundtrip"), "loading the session back failed")
track = Session:route_by_name("Stereo"):to_track()
check(not track:isnil(), "the track is gone")
proc = track:nth_plugin(1)
check(not proc:isnil() and proc:display_name() == plugin_name, "the plug-in is gone from the track")
plugin = proc:to_insert():plugin(0)
let_it_process()

-- 4. The same values, and the same sound.
local differences = 0
for i = 0, plugin:parameter_count() - 1 do
	local value = get(proc, i)
	if math.abs(value - saved[i]) > 1e-4 * math.max(1, math.abs(saved[i])) then
		print(string.format("  %s: saved %g, loaded %g", plugin:parameter_label(i), saved[i], value))
		differences = differences + 1
	end
end
check(differences == 0, differences .. " parameters changed over save and load")
if latency then
	local reported = settled_latency(latency)
	print(string.format("latency on the track after loading: %d samples", reported))
	check(reported == latency, "the loaded plug-in's latency is " .. reported .. " samples")
end
local after = bounce_rms(proc, "after")
print(string.format("through the plug-in before saving %.2f dBFS, after loading %.2f dBFS", db(before), db(after)))
check(math.abs(db(after) - db(before)) < 0.5, "the loaded plug-in sounds different")

close_session()
print("session round trip passed")

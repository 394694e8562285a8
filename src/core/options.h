// The settings of the whole program: one table from which the toolkit's
// resource list, the command-line option table, the flat settings record and
// the lookups used by the settings-file reader and writer all derive.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/rate_bounds.h"

// Where a setting goes when the program saves its state.
enum setting_saving : std::uint8_t {
  saved_never = 0,    // counts for one run only
  saved_file = 1,     // settings file and session restart command
  saved_restart = 2,  // session restart command only
};

// The play deck's "Digital Gain Boost" menu: lowest to highest dB by a step;
// "-playdeck.digital_gain" takes only what it offers.
inline constexpr int playdeck_gain_lowest_db = -24;
inline constexpr int playdeck_gain_highest_db = 90;
inline constexpr int playdeck_gain_step_db = 6;

// The windows whose placement is a setting, with the group word of their
// resource class. SHOWN windows have a show flag "word", "word.desktop" and
// "word.geometry"; PLACED windows only "word.geometry". Each line makes the
// window's rows of the settings table below (the main window's and the
// measurement windows' rows are written out there).
#define KESTROVA_PLACED_WINDOWS(SHOWN, PLACED, M) \
  SHOWN(M, average, "Average") \
  SHOWN(M, histogram, "Histogram") \
  SHOWN(M, waveform, "Waveform") \
  SHOWN(M, coloraperture, "Color_aperture") \
  SHOWN(M, colorpicker, "Color_picker") \
  SHOWN(M, driftintegrator, "Drift_integrator") \
  SHOWN(M, fileinfo, "File_info") \
  SHOWN(M, equalization, "Equalization") \
  SHOWN(M, inputdevices, "Input_devices") \
  SHOWN(M, inputmapping, "Input_mapping") \
  SHOWN(M, outputdevices, "Output_devices") \
  SHOWN(M, pianokeys, "Piano_keys") \
  SHOWN(M, playdeck, "Play_deck") \
  SHOWN(M, scrollcontrol, "Scroll_control") \
  SHOWN(M, stats, "Stats") \
  SHOWN(M, tonegenerator, "Tone_generator") \
  SHOWN(M, windowing, "Windowing") \
  SHOWN(M, zoomcontrol, "Zoom_control") \
  PLACED(M, bitview, "Bit_view") \
  PLACED(M, rawparameters, "Raw_parameters") \
  /* end of placed windows */

#define KS_SHOW_ROW(M, name, group) M(name, #name, group, saved_file)
#define KS_DESKTOP_ROW(M, name, group) \
  M(name##_desktop, #name ".desktop", group ".desktop", -1, INT_MIN, INT_MAX, saved_restart)
#define KS_GEOMETRY_ROW(M, name, group) \
  M(name##_geometry, #name ".geometry", group ".geometry", saved_file)
#define KS_NO_ROW(M, name, group)

// KS_BOOL(field, word, class, saving)
// KS_INT(field, word, class, default, lowest, highest, saving)
// KS_STRING(field, word, class, saving)
// KS_FLOAT(field, word, class, default variable, lowest, highest, saving)
// word is the option word without its leading "-"; the resource name is the
// word with every "." turned into "_", which is also the field name.
// lowest/highest bound the values that apply_options accepts for settings
// that index a table or size something (INT_MIN/INT_MAX: checked elsewhere);
// for a real setting they are also the range its message names when its
// text is a number no float holds.
// The order is the record's order: booleans, ints, strings, floats.
#define KESTROVA_SETTINGS(KS_BOOL, KS_INT, KS_STRING, KS_FLOAT) \
  KS_BOOL(help, "help", "Help", saved_never) \
  KS_BOOL(version, "version", "Version", saved_never) \
  KS_BOOL(iconic, "iconic", "Iconic", saved_never) \
  KS_BOOL(root, "root", "Root", saved_never) \
  KS_BOOL(realtime, "realtime", "Realtime", saved_never) \
  KS_BOOL(reset, "reset", "Reset", saved_never) \
  KS_BOOL(pause, "pause", "Pause", saved_file) \
  KS_BOOL(play, "play", "Play", saved_file) \
  KS_BOOL(record, "record", "Record", saved_file) \
  KS_BOOL(kestrova, "kestrova", "Kestrova", saved_restart) \
  KS_BOOL(quadrature, "quadrature", "Quadrature", saved_restart) \
  KS_BOOL(flipcomplex, "flipcomplex", "Flipcomplex", saved_restart) \
  KS_BOOL(monet, "monet", "Monet", saved_restart) \
  KS_BOOL(brokentrigger, "brokentrigger", "Brokentrigger", saved_restart) \
  KS_BOOL(psd, "psd", "Psd", saved_restart) \
  KS_BOOL(reversetimeaxis, "reversetimeaxis", "Reversetimeaxis", saved_restart) \
  KS_BOOL(devtone, "devtone", "Devtone", saved_file) \
  KS_BOOL(fullduplex, "fullduplex", "Fullduplex", saved_never) \
  KS_BOOL(stdin, "stdin", "Stdin", saved_never) \
  KS_BOOL(stdout, "stdout", "Stdout", saved_never) \
  KS_BOOL(jack, "jack", "Jack", saved_file) \
  KS_BOOL(overclock, "overclock", "Over_clock", saved_never) \
  KS_BOOL(backingstore, "backingstore", "Backing_store", saved_never) \
  KS_BOOL(nobackingstore, "nobackingstore", "No_backing_store", saved_never) \
  KS_BOOL(nodoublebuffer, "nodoublebuffer", "No_double_buffer", saved_never) \
  KS_BOOL(nodither, "nodither", "No_dither", saved_restart) \
  KS_BOOL(benchmark, "benchmark", "Benchmark", saved_never) \
  KS_BOOL(sysinfo, "sysinfo", "Sysinfo", saved_never) \
  KS_BOOL(debug, "debug", "Debug", saved_never) \
  KS_BOOL(debugfragments, "debugfragments", "Debug_fragments", saved_never) \
  KS_BOOL(debugcadence, "debugcadence", "Debug_cadence", saved_never) \
  KS_BOOL(debugjitter, "debugjitter", "Debug_jitter", saved_never) \
  KS_BOOL(debugrate, "debugrate", "Debug_rate", saved_never) \
  KS_BOOL(debugmeasure, "debugmeasure", "Debug_measure", saved_never) \
  KS_BOOL(spectrogram_off, "spectrogram_off", "Spectrogram_off", saved_file) \
  KS_BOOL(spectrum_off, "spectrum_off", "Spectrum_off", saved_file) \
  KS_BOOL(peakhold, "peakhold", "Peakhold", saved_file) \
  KS_BOOL(spectro, "spectro", "Spectro", saved_never) \
  KS_BOOL(average_autoclear, "average.autoclear", "Average.auto_clear", saved_file) \
  KS_BOOL(average_autosave, "average.autosave", "Average.auto_save", saved_file) \
  KS_BOOL(average_saveraw, "average.saveraw", "Average.save_raw", saved_restart) \
  KS_BOOL(average_savepsd, "average.savepsd", "Average.save_psd", saved_restart) \
  KS_BOOL(average_decay, "average.decay", "Average.decay", saved_file) \
  KS_BOOL(waveform_windowing_off, "waveform.windowing_off", "Waveform.windowing_off", saved_file) \
  KS_BOOL(driftintegrator_transformcache, "driftintegrator.transformcache", "Drift_integrator.transform_cache", saved_file) \
  KS_BOOL(driftintegrator_coherent_integration, "driftintegrator.coherent_integration", "Drift_integrator.coherent_integration", saved_file) \
  KS_BOOL(driftintegrator_auto_drift, "driftintegrator.auto_drift", "Drift_integrator.auto_drift", saved_file) \
  KS_BOOL(driftintegrator_anti_alias, "driftintegrator.anti_alias", "Drift_integrator.anti_alias", saved_file) \
  KS_BOOL(driftintegrator_autoaveragepaste, "driftintegrator.autoaveragepaste", "Drift_integrator.auto_average_paste", saved_file) \
  KS_BOOL(measurement_primary_Hz, "measurement.primary_Hz", "Measurement.primary_Hz", saved_file) \
  KS_BOOL(measurement_primary_dB, "measurement.primary_dB", "Measurement.primary_dB", saved_file) \
  KS_BOOL(measurement_primary_PSD, "measurement.primary_PSD", "Measurement.primary_PSD", saved_file) \
  KS_BOOL(measurement_secondary_Hz, "measurement.secondary_Hz", "Measurement.secondary_Hz", saved_file) \
  KS_BOOL(measurement_secondary_dB, "measurement.secondary_dB", "Measurement.secondary_dB", saved_file) \
  KS_BOOL(measurement_secondary_PSD, "measurement.secondary_PSD", "Measurement.secondary_PSD", saved_file) \
  KS_BOOL(measurement_delta_Hz, "measurement.delta_Hz", "Measurement.delta_Hz", saved_file) \
  KS_BOOL(measurement_delta_dB, "measurement.delta_dB", "Measurement.delta_dB", saved_file) \
  KS_BOOL(measurement_delta_PSD, "measurement.delta_PSD", "Measurement.delta_PSD", saved_file) \
  KS_BOOL(measurement_fundamental_Hz, "measurement.fundamental_Hz", "Measurement.fundamental_Hz", saved_file) \
  KS_BOOL(measurement_fundamental_dB, "measurement.fundamental_dB", "Measurement.fundamental_dB", saved_file) \
  KS_BOOL(measurement_fundamental_PSD, "measurement.fundamental_PSD", "Measurement.fundamental_PSD", saved_file) \
  KS_BOOL(measurement_auto_drift_rate, "measurement.auto_drift_rate", "Measurement.auto_drift_rate", saved_file) \
  KS_BOOL(measurement_chromatic, "measurement.chromatic", "Measurement.chromatic", saved_file) \
  KS_BOOL(measurement_periodicity, "measurement.periodicity", "Measurement.periodicity", saved_file) \
  KS_BOOL(measurement_RPM, "measurement.RPM", "Measurement.RPM", saved_file) \
  KS_BOOL(measurement_SNR, "measurement.SNR", "Measurement.SNR", saved_file) \
  KS_BOOL(measurement_THD, "measurement.THD", "Measurement.THD", saved_file) \
  KS_BOOL(measurement_SINAD, "measurement.SINAD", "Measurement.SINAD", saved_file) \
  KS_BOOL(measurement_ENOB, "measurement.ENOB", "Measurement.ENOB", saved_file) \
  KS_BOOL(measurement_SFDR, "measurement.SFDR", "Measurement.SFDR", saved_file) \
  KS_BOOL(measurement_SPL, "measurement.SPL", "Measurement.SPL", saved_file) \
  KS_BOOL(measurement_full_dB, "measurement.full_dB", "Measurement.full_dB", saved_file) \
  KS_BOOL(measurement_full_PSD, "measurement.full_PSD", "Measurement.full_PSD", saved_file) \
  KS_BOOL(measurement_select_dB, "measurement.select_dB", "Measurement.select_dB", saved_file) \
  KS_BOOL(measurement_select_PSD, "measurement.select_PSD", "Measurement.select_PSD", saved_file) \
  KS_BOOL(measurement_select_noise_ratio, "measurement.select_noise_ratio", "Measurement.select_noise_ratio", saved_file) \
  KS_BOOL(measurement_clips, "measurement.clips", "Measurement.clips", saved_file) \
  KS_BOOL(measurement_delta_selected, "measurement.delta_selected", "Measurement.delta_selected", saved_file) \
  KS_BOOL(measurement_frequency_range, "measurement.frequency_range", "Measurement.frequency_range", saved_file) \
  KS_BOOL(measurement_cursor_time, "measurement.cursor_time", "Measurement.cursor_time", saved_file) \
  KS_BOOL(measurement_utc_time, "measurement.utc_time", "Measurement.utc_time", saved_file) \
  KS_BOOL(measurements_ac_coupling, "measurements.ac_coupling", "Measurements.ac_coupling", saved_file) \
  KS_BOOL(outputdevices_phono_needle, "outputdevices.phono_needle", "Output_devices.phono_needle", saved_file) \
  KS_BOOL(playdeck_notch_50, "playdeck.notch_50", "Play_deck.notch_50", saved_file) \
  KS_BOOL(playdeck_notch_60, "playdeck.notch_60", "Play_deck.notch_60", saved_file) \
  KS_BOOL(playdeck_keep_pitch_constant, "playdeck.keep_pitch_constant", "Play_deck.keep_pitch_constant", saved_file) \
  KS_BOOL(playdeck_lpf_on, "playdeck.lpf_on", "Play_deck.lpf_on", saved_file) \
  KS_BOOL(playdeck_hpf_on, "playdeck.hpf_on", "Play_deck.hpf_on", saved_file) \
  KS_BOOL(playdeck_mono_mix_down, "playdeck.mono_mix_down", "Play_deck.mono_mix_down", saved_file) \
  KS_BOOL(playdeck_surround_matrix_off, "playdeck.surround_matrix_off", "Play_deck.surround_matrix_off", saved_file) \
  KESTROVA_PLACED_WINDOWS(KS_SHOW_ROW, KS_NO_ROW, KS_BOOL) \
  KS_INT(threads, "threads", "Threads", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(pipeline, "pipeline", "Pipeline", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(noise, "noise", "Noise", 1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(memory, "memory", "Memory", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(fftsize, "fftsize", "Fftsize", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(overlap, "overlap", "Overlap", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(slidesize, "slidesize", "Slidesize", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(decimateby, "decimateby", "Decimateby", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(decimategain, "decimategain", "Decimategain", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(downmix, "downmix", "Downmix", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(mixer, "mixer", "Mixer", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(mixer1, "mixer1", "Mixer1", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(mixer2, "mixer2", "Mixer2", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(mixer3, "mixer3", "Mixer3", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(mixer4, "mixer4", "Mixer4", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(mixer5, "mixer5", "Mixer5", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(mixer6, "mixer6", "Mixer6", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(mixer7, "mixer7", "Mixer7", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(inmask, "inmask", "Inmask", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(inmask1, "inmask1", "Inmask1", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(inmask2, "inmask2", "Inmask2", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(inmask3, "inmask3", "Inmask3", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(inmask4, "inmask4", "Inmask4", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(inmask5, "inmask5", "Inmask5", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(inmask6, "inmask6", "Inmask6", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(inmask7, "inmask7", "Inmask7", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(outmask, "outmask", "Outmask", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(outmask1, "outmask1", "Outmask1", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(outmask2, "outmask2", "Outmask2", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(outmask3, "outmask3", "Outmask3", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(outmask4, "outmask4", "Outmask4", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(outmask5, "outmask5", "Outmask5", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(outmask6, "outmask6", "Outmask6", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(outmask7, "outmask7", "Outmask7", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(channels, "channels", "Channels", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(outdevices, "outdevices", "Outdevices", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(inchannels, "inchannels", "Inchannels", -1, 0, 17, saved_file) \
  KS_INT(outchannels, "outchannels", "Outchannels", -1, 0, 17, saved_file) \
  KS_INT(infrags, "infrags", "Infrags", -1, 0, 32767, saved_restart) \
  KS_INT(outfrags, "outfrags", "Outfrags", -1, 0, 32767, saved_restart) \
  KS_INT(fragsize, "fragsize", "Fragsize", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(overlays, "overlays", "Overlays", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(verticalsync, "verticalsync", "Vertical_sync", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(jumpstep, "jumpstep", "Jump_step", -1, 1, 256, saved_never) \
  KS_INT(xslip, "xslip", "X_slip", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(debugtimer, "debugtimer", "Debug_timer", -1, 0, 3600000, saved_never) \
  KS_INT(spectrum_w_divisions, "spectrum_w_divisions", "Spectrum_w_divisions", -1, 0, 2048, saved_file) \
  KS_INT(Hz_reduction, "Hz_reduction", "Hz_Reduction", -1, 0, 4, saved_file) \
  KS_INT(spectro_desktop, "spectro.desktop", "Spectro.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(average_timer, "average.timer", "Average.timer", 0, 0, 4, saved_file) \
  KS_INT(average_last_bank, "average.last_bank", "Average.last_bank", 11, 0, 11, saved_file) \
  KS_INT(average_duration, "average.duration", "Average.duration", 60, -500, 86400, saved_file) \
  KS_INT(histogram_decay, "histogram.decay", "Histogram.decay", 0, -500, 86400, saved_file) \
  KS_INT(coloraperture_upper, "coloraperture.upper", "Color_aperture.upper", 1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(coloraperture_lower, "coloraperture.lower", "Color_aperture.lower", 1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(driftintegrator_beamslices, "driftintegrator.beamslices", "Drift_integrator.beam_slices", -1, 0, 65536, saved_file) \
  KS_INT(driftintegrator_driftrate, "driftintegrator.driftrate", "Drift_integrator.drift_rate", 0, INT_MIN, INT_MAX, saved_file) \
  KS_INT(driftintegrator_increment, "driftintegrator.increment", "Drift_integrator.increment", -1, 1, 500000, saved_file) \
  KS_INT(driftintegrator_optimumoverlap, "driftintegrator.optimumoverlap", "Drift_integrator.optimum_overlap", -1, -4, 4, saved_file) \
  KS_INT(driftintegrator_limiter, "driftintegrator.limiter", "Drift_integrator.limiter", -1, 1, 1000, saved_file) \
  KS_INT(driftintegrator_maxdriftrate, "driftintegrator.maxdriftrate", "Drift_integrator.max_drift_rate", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(driftintegrator_paste_algorithm, "driftintegrator.paste_algorithm", "Drift_integrator.paste_algorithm", -1, 0, 3, saved_file) \
  KS_INT(driftintegrator_auto_drift_quality, "driftintegrator.auto_drift_quality", "Drift_integrator.auto_drift_quality", -1, 1, 10, saved_file) \
  KS_INT(file_open_lines, "file.open.lines", "File.open.lines", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(file_open_option_value, "file.open.option_value", "File.open.option_value", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(file_save_lines, "file.save.lines", "File.save.lines", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(file_average_lines, "file.average.lines", "File.average.lines", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(file_equalization_lines, "file.equalization.lines", "File.equalization.lines", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(equalization_type, "equalization.type", "Equalization.type", -1, 0, 9, saved_file) \
  KS_INT(equalization_alpha, "equalization.alpha", "Equalization.alpha", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(equalization_level, "equalization.level", "Equalization.level", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurement_primary_Hz_desktop, "measurement.primary_Hz.desktop", "Measurement_primary_Hz.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_primary_dB_desktop, "measurement.primary_dB.desktop", "Measurement_primary_dB.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_primary_PSD_desktop, "measurement.primary_PSD.desktop", "Measurement_primary_PSD.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_secondary_Hz_desktop, "measurement.secondary_Hz.desktop", "Measurement_secondary_Hz.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_secondary_dB_desktop, "measurement.secondary_dB.desktop", "Measurement_secondary_dB.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_secondary_PSD_desktop, "measurement.secondary_PSD.desktop", "Measurement_secondary_PSD.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_delta_Hz_desktop, "measurement.delta_Hz.desktop", "Measurement_delta_Hz.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_delta_dB_desktop, "measurement.delta_dB.desktop", "Measurement_delta_dB.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_delta_PSD_desktop, "measurement.delta_PSD.desktop", "Measurement_delta_PSD.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_fundamental_Hz_desktop, "measurement.fundamental_Hz.desktop", "Measurement_fundamental_Hz.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_fundamental_dB_desktop, "measurement.fundamental_dB.desktop", "Measurement_fundamental_dB.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_fundamental_PSD_desktop, "measurement.fundamental_PSD.desktop", "Measurement_fundamental_PSD.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_auto_drift_rate_desktop, "measurement.auto_drift_rate.desktop", "Measurement_auto_drift_rate.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_chromatic_desktop, "measurement.chromatic.desktop", "Measurement_chromatic.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_periodicity_desktop, "measurement.periodicity.desktop", "Measurement_periodicity.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_RPM_desktop, "measurement.RPM.desktop", "Measurement_RPM.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_SNR_desktop, "measurement.SNR.desktop", "Measurement_SNR.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_THD_desktop, "measurement.THD.desktop", "Measurement_THD.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_SINAD_desktop, "measurement.SINAD.desktop", "Measurement_SINAD.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_ENOB_desktop, "measurement.ENOB.desktop", "Measurement_ENOB.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_SFDR_desktop, "measurement.SFDR.desktop", "Measurement_SFDR.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_SPL_desktop, "measurement.SPL.desktop", "Measurement_SPL.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_full_dB_desktop, "measurement.full_dB.desktop", "Measurement_full_dB.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_full_PSD_desktop, "measurement.full_PSD.desktop", "Measurement_full_PSD.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_select_dB_desktop, "measurement.select_dB.desktop", "Measurement_select_dB.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_select_PSD_desktop, "measurement.select_PSD.desktop", "Measurement_select_PSD.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_select_noise_ratio_desktop, "measurement.select_noise_ratio.desktop", "Measurement_select_noise_ratio.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_clips_desktop, "measurement.clips.desktop", "Measurement_clips.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_delta_selected_desktop, "measurement.delta_selected.desktop", "Measurement_delta_selected.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_frequency_range_desktop, "measurement.frequency_range.desktop", "Measurement_frequency_range.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_cursor_time_desktop, "measurement.cursor_time.desktop", "Measurement_cursor_time.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurement_utc_time_desktop, "measurement.utc_time.desktop", "Measurement_utc_time.desktop", -1, INT_MIN, INT_MAX, saved_restart) \
  KS_INT(measurements_slice_source, "measurements.slice_source", "Measurements.slice_source", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_channel_mask, "measurements.channel_mask", "Measurements.channel_mask", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_fundamental_rule, "measurements.fundamental_rule", "Measurements.fundamental_rule", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_record_averaging, "measurements.record_averaging", "Measurements.record_averaging", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_precision_digits, "measurements.precision_digits", "Measurements.precision_digits", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_font_size, "measurements.font_size", "Measurements.font_size", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_bin_start, "measurements.bin_start", "Measurements.bin_start", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_bin_end, "measurements.bin_end", "Measurements.bin_end", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_units_psd, "measurements.units_psd", "Measurements.units_psd", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_rpm_cycle, "measurements.rpm_cycle", "Measurements.rpm_cycle", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(measurements_rpm_cylinders, "measurements.rpm_cylinders", "Measurements.rpm_cylinders", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(playdeck_lpf, "playdeck.lpf", "Play_deck.lpf", 768, 0, 1024, saved_file) \
  KS_INT(playdeck_hpf, "playdeck.hpf", "Play_deck.hpf", 256, 0, 1024, saved_file) \
  KS_INT(playdeck_digital_gain, "playdeck.digital_gain", "Play_deck.digital_gain", 0, playdeck_gain_lowest_db, playdeck_gain_highest_db, saved_file) \
  KS_INT(playdeck_output_device, "playdeck.output_device", "Play_deck.output_device", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(windowing_type, "windowing.type", "Windowing.type", -1, 0, 10, saved_file) \
  KS_INT(windowing_beta, "windowing.beta", "Windowing.beta", -1, 0, 4000, saved_file) \
  KS_INT(color_mono, "color.mono", "Color.mono", -1, -1, 11, saved_file) \
  KS_INT(color_left, "color.left", "Color.left", -1, -1, 11, saved_file) \
  KS_INT(color_right, "color.right", "Color.right", -1, -1, 11, saved_file) \
  KS_INT(color_r, "color.r", "Color.r", -1, -1, 11, saved_file) \
  KS_INT(color_g, "color.g", "Color.g", -1, -1, 11, saved_file) \
  KS_INT(color_b, "color.b", "Color.b", -1, -1, 11, saved_file) \
  KS_INT(color_0_0_0, "color.0.0.0", "Color.0.0.0", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_0_0_1, "color.0.0.1", "Color.0.0.1", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_0_0_2, "color.0.0.2", "Color.0.0.2", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_0_1_0, "color.0.1.0", "Color.0.1.0", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_0_1_1, "color.0.1.1", "Color.0.1.1", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_0_1_2, "color.0.1.2", "Color.0.1.2", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_0_ops, "color.0.ops", "Color.0.ops", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_0_map, "color.0.map", "Color.0.map", -1, -1, INT_MAX, saved_file) \
  KS_INT(color_0_palette, "color.0.palette", "Color.0.palette", -1, -1, INT_MAX, saved_file) \
  KS_INT(color_1_0_0, "color.1.0.0", "Color.1.0.0", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_1_0_1, "color.1.0.1", "Color.1.0.1", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_1_0_2, "color.1.0.2", "Color.1.0.2", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_1_1_0, "color.1.1.0", "Color.1.1.0", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_1_1_1, "color.1.1.1", "Color.1.1.1", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_1_1_2, "color.1.1.2", "Color.1.1.2", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_1_ops, "color.1.ops", "Color.1.ops", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_1_map, "color.1.map", "Color.1.map", -1, -1, INT_MAX, saved_file) \
  KS_INT(color_1_palette, "color.1.palette", "Color.1.palette", -1, -1, INT_MAX, saved_file) \
  KS_INT(color_2_0_0, "color.2.0.0", "Color.2.0.0", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_2_0_1, "color.2.0.1", "Color.2.0.1", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_2_0_2, "color.2.0.2", "Color.2.0.2", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_2_1_0, "color.2.1.0", "Color.2.1.0", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_2_1_1, "color.2.1.1", "Color.2.1.1", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_2_1_2, "color.2.1.2", "Color.2.1.2", -100137, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_2_ops, "color.2.ops", "Color.2.ops", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(color_2_map, "color.2.map", "Color.2.map", -1, -1, INT_MAX, saved_file) \
  KS_INT(color_2_palette, "color.2.palette", "Color.2.palette", -1, -1, INT_MAX, saved_file) \
  KS_INT(tone_f_type, "tone.f.type", "Tone.f.type", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_f_main_frequency, "tone.f.main_frequency", "Tone.f.main_frequency", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_f_lower_frequency, "tone.f.lower_frequency", "Tone.f.lower_frequency", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_f_upper_frequency, "tone.f.upper_frequency", "Tone.f.upper_frequency", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_m_type, "tone.m.type", "Tone.m.type", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_m_f_type, "tone.m.f.type", "Tone.m.f.type", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_m_f_frequency, "tone.m.f.frequency", "Tone.m.f.frequency", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_m_amplitude_depth, "tone.m.amplitude_depth", "Tone.m.amplitude_depth", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_m_pulse_duration, "tone.m.pulse_duration", "Tone.m.pulse_duration", 100, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_m_sweep_duration, "tone.m.sweep_duration", "Tone.m.sweep_duration", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_m_positive_phase, "tone.m.positive_phase", "Tone.m.positive_phase", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_m_up_direction, "tone.m.up_direction", "Tone.m.up_direction", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_m_exponential_sweep, "tone.m.exponential_sweep", "Tone.m.exponential_sweep", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_output_card, "tone.output_card", "Tone.output_card", -1, INT_MIN, INT_MAX, saved_never) \
  KS_INT(tone_dual_channel_mode, "tone.dual_channel_mode", "Tone.dual_channel_mode", -1, INT_MIN, INT_MAX, saved_file) \
  KS_INT(tone_digital_gain_dB, "tone.digital_gain_dB", "Tone.digital_gain_dB", -20, INT_MIN, INT_MAX, saved_file) \
  KESTROVA_PLACED_WINDOWS(KS_DESKTOP_ROW, KS_NO_ROW, KS_INT) \
  KS_STRING(modifier, "modifier", "Modifier", saved_restart) \
  KS_STRING(spacebar, "spacebar", "Spacebar", saved_restart) \
  KS_STRING(utc, "utc", "Utc", saved_never) \
  KS_STRING(session, "session", "Session", saved_restart) \
  KS_STRING(csession, "csession", "Csession", saved_restart) \
  KS_STRING(tsession, "tsession", "Tsession", saved_restart) \
  KS_STRING(xtsessionID, "xtsessionID", "XtsessionID", saved_restart) \
  KS_STRING(operation, "operation", "Operation", saved_never) \
  KS_STRING(transform, "transform", "Transform", saved_never) \
  KS_STRING(space, "space", "Space", saved_never) \
  KS_STRING(devaudio, "devaudio", "Devaudio", saved_file) \
  KS_STRING(devaudio1, "devaudio1", "Devaudio1", saved_file) \
  KS_STRING(devaudio2, "devaudio2", "Devaudio2", saved_file) \
  KS_STRING(devaudio3, "devaudio3", "Devaudio3", saved_file) \
  KS_STRING(devaudio4, "devaudio4", "Devaudio4", saved_file) \
  KS_STRING(devaudio5, "devaudio5", "Devaudio5", saved_file) \
  KS_STRING(devaudio6, "devaudio6", "Devaudio6", saved_file) \
  KS_STRING(devaudio7, "devaudio7", "Devaudio7", saved_file) \
  KS_STRING(format, "format", "Format", saved_never) \
  KS_STRING(jackd, "jackd", "Jackd", saved_never) \
  KS_STRING(inconnect, "inconnect", "Inconnect", saved_file) \
  KS_STRING(outconnect, "outconnect", "Outconnect", saved_file) \
  KS_STRING(spectro_geometry, "spectro.geometry", "Spectro.geometry", saved_file) \
  KS_STRING(spectro_zoom, "spectro.zoom", "Spectro.zoom", saved_file) \
  KS_STRING(average_zoom, "average.zoom", "Average.zoom", saved_file) \
  KS_STRING(histogram_zoom, "histogram.zoom", "Histogram.zoom", saved_file) \
  KS_STRING(waveform_zoom, "waveform.zoom", "Waveform.zoom", saved_file) \
  KS_STRING(palette, "palette", "Palette", saved_never) \
  KS_STRING(file_open_directory, "file.open.directory", "File.open.directory", saved_file) \
  KS_STRING(file_save_directory, "file.save.directory", "File.save.directory", saved_file) \
  KS_STRING(file_average_directory, "file.average.directory", "File.average.directory", saved_file) \
  KS_STRING(file_equalization_directory, "file.equalization.directory", "File.equalization.directory", saved_file) \
  KS_STRING(measurement_primary_Hz_geometry, "measurement.primary_Hz.geometry", "Measurement_primary_Hz.geometry", saved_file) \
  KS_STRING(measurement_primary_dB_geometry, "measurement.primary_dB.geometry", "Measurement_primary_dB.geometry", saved_file) \
  KS_STRING(measurement_primary_PSD_geometry, "measurement.primary_PSD.geometry", "Measurement_primary_PSD.geometry", saved_file) \
  KS_STRING(measurement_secondary_Hz_geometry, "measurement.secondary_Hz.geometry", "Measurement_secondary_Hz.geometry", saved_file) \
  KS_STRING(measurement_secondary_dB_geometry, "measurement.secondary_dB.geometry", "Measurement_secondary_dB.geometry", saved_file) \
  KS_STRING(measurement_secondary_PSD_geometry, "measurement.secondary_PSD.geometry", "Measurement_secondary_PSD.geometry", saved_file) \
  KS_STRING(measurement_delta_Hz_geometry, "measurement.delta_Hz.geometry", "Measurement_delta_Hz.geometry", saved_file) \
  KS_STRING(measurement_delta_dB_geometry, "measurement.delta_dB.geometry", "Measurement_delta_dB.geometry", saved_file) \
  KS_STRING(measurement_delta_PSD_geometry, "measurement.delta_PSD.geometry", "Measurement_delta_PSD.geometry", saved_file) \
  KS_STRING(measurement_fundamental_Hz_geometry, "measurement.fundamental_Hz.geometry", "Measurement_fundamental_Hz.geometry", saved_file) \
  KS_STRING(measurement_fundamental_dB_geometry, "measurement.fundamental_dB.geometry", "Measurement_fundamental_dB.geometry", saved_file) \
  KS_STRING(measurement_fundamental_PSD_geometry, "measurement.fundamental_PSD.geometry", "Measurement_fundamental_PSD.geometry", saved_file) \
  KS_STRING(measurement_auto_drift_rate_geometry, "measurement.auto_drift_rate.geometry", "Measurement_auto_drift_rate.geometry", saved_file) \
  KS_STRING(measurement_chromatic_geometry, "measurement.chromatic.geometry", "Measurement_chromatic.geometry", saved_file) \
  KS_STRING(measurement_periodicity_geometry, "measurement.periodicity.geometry", "Measurement_periodicity.geometry", saved_file) \
  KS_STRING(measurement_RPM_geometry, "measurement.RPM.geometry", "Measurement_RPM.geometry", saved_file) \
  KS_STRING(measurement_SNR_geometry, "measurement.SNR.geometry", "Measurement_SNR.geometry", saved_file) \
  KS_STRING(measurement_THD_geometry, "measurement.THD.geometry", "Measurement_THD.geometry", saved_file) \
  KS_STRING(measurement_SINAD_geometry, "measurement.SINAD.geometry", "Measurement_SINAD.geometry", saved_file) \
  KS_STRING(measurement_ENOB_geometry, "measurement.ENOB.geometry", "Measurement_ENOB.geometry", saved_file) \
  KS_STRING(measurement_SFDR_geometry, "measurement.SFDR.geometry", "Measurement_SFDR.geometry", saved_file) \
  KS_STRING(measurement_SPL_geometry, "measurement.SPL.geometry", "Measurement_SPL.geometry", saved_file) \
  KS_STRING(measurement_full_dB_geometry, "measurement.full_dB.geometry", "Measurement_full_dB.geometry", saved_file) \
  KS_STRING(measurement_full_PSD_geometry, "measurement.full_PSD.geometry", "Measurement_full_PSD.geometry", saved_file) \
  KS_STRING(measurement_select_dB_geometry, "measurement.select_dB.geometry", "Measurement_select_dB.geometry", saved_file) \
  KS_STRING(measurement_select_PSD_geometry, "measurement.select_PSD.geometry", "Measurement_select_PSD.geometry", saved_file) \
  KS_STRING(measurement_select_noise_ratio_geometry, "measurement.select_noise_ratio.geometry", "Measurement_select_noise_ratio.geometry", saved_file) \
  KS_STRING(measurement_clips_geometry, "measurement.clips.geometry", "Measurement_clips.geometry", saved_file) \
  KS_STRING(measurement_delta_selected_geometry, "measurement.delta_selected.geometry", "Measurement_delta_selected.geometry", saved_file) \
  KS_STRING(measurement_frequency_range_geometry, "measurement.frequency_range.geometry", "Measurement_frequency_range.geometry", saved_file) \
  KS_STRING(measurement_cursor_time_geometry, "measurement.cursor_time.geometry", "Measurement_cursor_time.geometry", saved_file) \
  KS_STRING(measurement_utc_time_geometry, "measurement.utc_time.geometry", "Measurement_utc_time.geometry", saved_file) \
  KESTROVA_PLACED_WINDOWS(KS_GEOMETRY_ROW, KS_GEOMETRY_ROW, KS_STRING) \
  KS_FLOAT(samplerate, "samplerate", "Samplerate", samplerate_resource_default, lowest_sound_rate, highest_sound_rate, saved_file) \
  KS_FLOAT(calibratesr, "calibratesr", "Calibratesr", calibratesr_resource_default, calibratesr_lowest_ppm, calibratesr_highest_ppm, saved_file) \
  KS_FLOAT(basefrequency, "basefrequency", "Basefrequency", zero_float_default, INT_MIN, INT_MAX, saved_never) \
  KS_FLOAT(scaleby, "scaleby", "Scaleby", zero_float_default, INT_MIN, INT_MAX, saved_never) \
  /* end of settings */

// Booleans are the toolkit's Boolean (a char): the toolkit writes them.
struct settings_record {
#define KS_DECL_BOOL(f, w, c, s) char f;
#define KS_DECL_INT(f, w, c, d, lo, hi, s) int f;
#define KS_DECL_STRING(f, w, c, s) char* f;
#define KS_DECL_FLOAT(f, w, c, d, lo, hi, s) float f;
  KESTROVA_SETTINGS(KS_DECL_BOOL, KS_DECL_INT, KS_DECL_STRING, KS_DECL_FLOAT)
#undef KS_DECL_BOOL
#undef KS_DECL_INT
#undef KS_DECL_STRING
#undef KS_DECL_FLOAT
};

// The record the toolkit fills; read by apply_options and the settings writer.
extern settings_record settings_resources;

enum class setting_type : std::uint8_t { boolean, integer, string, real };

struct setting_desc {
  const char* word;        // option word without "-": "average.geometry"
  const char* resource;    // resource name: "average_geometry"
  const char* class_name;  // resource class: "Average.geometry"
  setting_type type;
  std::size_t offset;      // of the field in settings_record
  int int_default;         // not-given value of an integer (0 for the others)
  int lowest, highest;     // accepted range (INT_MIN..INT_MAX: unchecked here)
  setting_saving saving;
};

inline constexpr int settings_count = 383;
inline constexpr int option_word_count = 391;
inline constexpr int fallback_resource_count = 22;
inline constexpr int palette_slider_unset = -100137;
inline constexpr float calibratesr_unset = -1000000000.0f;
// "-calibratesr" in ppm: the true rate stays above 0 and at most twice the
// nominal rate.
inline constexpr int calibratesr_lowest_ppm = -999999;
inline constexpr int calibratesr_highest_ppm = 1000000;

// What X holds: a window's width and height, and a place (16 bits each).
inline constexpr int x_size_largest = 32767;
inline constexpr int x_coordinate_lowest = -32768;
inline constexpr int x_coordinate_highest = 32767;

// The toolkit's own "-geometry" of the main window, read as a window's
// ".geometry" is (read_window_geometry): parsed whole, any width or height it
// gives within 1 .. 32767 and any place within X's coordinates.
bool valid_shell_geometry(const char* text);

// A window's ".geometry" text, read as X reads a geometry
// ([=][W][xH][{+-}X{+-}Y]) but with every number held whole: X's reading
// wraps past 2^31, so that 4294967297 would be 1 and a place of 99999 lands
// at -31073 once it is a 16-bit coordinate.
struct window_geometry_text {
  bool parsed = false;  // read to its end, and something given
  bool has_width = false, has_height = false, has_x = false, has_y = false;
  long long width = 0, height = 0, x = 0, y = 0;
  const char* size_text = nullptr;  // the size as written: size_length characters
  int size_length = 0;
};
window_geometry_text read_window_geometry(const char* text);
// Read whole, the places given within X's coordinates and, with size_too,
// the sizes given within 1 .. 32767.
bool window_geometry_fits(const window_geometry_text& g, bool size_too);

// A window's ".zoom" text, read as the zoom settings have always been read
// (W "x" H and then X and Y, each a signed decimal number after optional
// blanks; without an "x", X and Y alone; what follows the last number read is
// left) but with every number held whole, and the text it was read from.
struct zoom_number {
  bool given = false;
  long long value = 0;
  const char* text = nullptr;  // as written: length characters
  int length = 0;
};
struct zoom_text {
  zoom_number width, height, x, y;
};
zoom_text read_zoom_text(const char* text);

// All settings in record order.
std::span<const setting_desc> setting_table();
// By option word, with or without the leading "-" (aliases such as "-h",
// "--help" or "-mixer0" are resolved); null when unknown.
const setting_desc* find_setting_by_word(std::string_view word);
// By resource name ("average_geometry"); null when unknown.
const setting_desc* find_setting_by_resource(std::string_view name);
// The field of the record that a setting describes.
void* setting_field(settings_record& record, const setting_desc& desc);
// Whether the setting's value in the record differs from its not-given value.
bool setting_given(const settings_record& record, const setting_desc& desc);
// A record with every field at its not-given value.
void reset_settings_record(settings_record& record);

// Default of the "samplerate" resource; the settings-file reader sets it from
// a "samplerate" line so that the command line and X database still win.
extern float samplerate_resource_default;
// The settings file's "calibratesr" line in ppm; used only when neither the
// command line nor the database gives one.
extern double settings_file_calibration_ppm;
extern bool settings_file_has_calibration;

// The usage text, with or without the four JACK lines.
std::string usage_text(bool with_jack);
// Writes the usage text on standard error.
void print_usage(bool with_jack);
// The one "-version" line, newline included.
std::string version_line();

// An option text as it appears in a message: at most 64 bytes, control
// characters shown as "?", so that a hostile value cannot flood or steer the
// terminal; an empty text shows as "".
struct shown_text {
  char text[72];
  explicit shown_text(const char* value);
};

// The program's own reading of a number setting's text (command line, X
// resource database): the whole text, blanks around it allowed, must be one
// decimal integer within int, or one number strtof reads within the float's
// range (nan and inf pass, for the range checks to name them). Nothing else
// is ever turned into a value: an empty text or trailing junk is not a
// number, and a number past the type's range is out of range.
enum class number_text : std::uint8_t { valid, not_a_number, out_of_range };
number_text parse_int_setting(const char* text, int& value);
number_text parse_float_setting(const char* text, float& value);
// "-samplerate": read as a double and checked as given, before it is
// narrowed to float: 0 ("not given") or a rate within the rate bounds, else
// out of range (nan, inf and a text that underflows to 0 too).
number_text parse_rate_setting(const char* text, float& value);
// Checks the text of an integer or real setting; prints "ERROR, -word text is
// not a valid number." (or "is out of bounds" with the int range, or with a
// real setting's own range) to `messages` and returns false when the text
// gives no value.
bool check_number_setting(const setting_desc& desc, const char* text, FILE* messages);

// A session name that names a file inside the sessions directory: non-empty,
// at most 255 bytes, no "/", no leading ".", no control characters.
bool valid_session_name(const char* name);

#!/usr/bin/env bash
# Printing from the preview through the print system: a real CUPS scheduler started here in a
# temporary directory (its own configuration, spool and socket), with two printers whose device
# is a file. F2 and the printer entry list the printers with the default one marked; the
# listing sent to it arrives in the printer's file as the PDF of the listing. A stopped printer,
# a printer that refuses jobs and a printer the print system does not have are told in words,
# with what the print system says.
set -euo pipefail

bin="${ORB_BINARY_DIR:?}/ZAZIRIVI"
sock="orb-printer-$$"
source "$(dirname "$0")/tmux_lib.sh"
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
[ -x "$cupsd" ] || fail "cupsd is not installed (tools/deps.sh: cups-daemon)"

# ---- the scheduler ----
spool=$work/cups
mkdir -p "$spool"/{etc,spool,tmp,cache,state,log,out,bin/filter}
chmod 755 "$work" "$spool" "$spool/bin" "$spool/bin/filter"
chmod 777 "$spool/out" "$spool/tmp"
cat >"$spool/etc/cupsd.conf" <<CONF
Listen $spool/cups.sock
LogLevel info
WebInterface No
Browsing Off
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
cat >"$spool/etc/cups-files.conf" <<CONF
ServerRoot $spool/etc
RequestRoot $spool/spool
TempDir $spool/tmp
CacheDir $spool/cache
StateDir $spool/state
ServerBin $spool/bin
DataDir /usr/share/cups
ErrorLog $spool/log/error_log
AccessLog $spool/log/access_log
PageLog $spool/log/page_log
FileDevice Yes
Sandboxing Relaxed
CONF
# The scheduler's own programs, and a driver for the file printers that hands the PDF on as it
# is (the file device writes what the last filter gives it).
for part in daemon backend notifier; do ln -s "/usr/lib/cups/$part" "$spool/bin/$part"; done
printf '#!/bin/sh\nif [ -n "$6" ]; then exec cat "$6"; else exec cat; fi\n' >"$spool/bin/filter/passthrough"
chmod 755 "$spool/bin/filter/passthrough"
cat >"$spool/file.ppd" <<'PPD'
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "FILEPRN.PPD"
*Manufacturer: "Test"
*Product: "(File)"
*ModelName: "File printer"
*ShortNickName: "File printer"
*NickName: "File printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 passthrough"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
PPD
"$cupsd" -f -c "$spool/etc/cupsd.conf" -s "$spool/etc/cups-files.conf" >"$spool/log/stdout" 2>&1 &
cupsd_pid=$!
extra_cleanup() { kill "$cupsd_pid" 2>/dev/null; wait "$cupsd_pid" 2>/dev/null || true; }
export CUPS_SERVER=$spool/cups.sock
for _ in $(seq 1 100); do [ -S "$CUPS_SERVER" ] && break; sleep 0.05; done
[ -S "$CUPS_SERVER" ] || fail "the scheduler did not start: $(cat "$spool/log/stdout")"
lpadmin -p oficina -D "Planta baixa" -v "file:$spool/out/oficina.prn" -P "$spool/file.ppd" -E 2>/dev/null
lpadmin -p arxiu -v "file:$spool/out/arxiu.prn" -P "$spool/file.ppd" -E 2>/dev/null
lpadmin -d oficina
cupsdisable -r "sense paper" arxiu

# ---- the listing ----
{
  echo "DEVICE"
  for p in 1 2; do
    echo "PAGE 66 "; echo " 1 ,FINQUES MONTSERRAT, 0 "; echo "JUSD"; echo " 85 ,PÀGINA   $p, 2 "
    echo " 1 ,REBUT, 0 "; echo " 13 ,TITULAR, 1 "
    for i in $(seq 1 20); do echo " 1 ,$p$(printf '%05d' "$i"), 0 "; echo " 13 ,LLOGATER $p-$i, 1 "; done
  done
} | sed 's/$/\r/' | iconv -f UTF-8 -t CP850 >"$work/zazirivi.tmp"
printf '[Sistema]\r\nIdioma=CAT\r\nSortida=\r\n' >"$work/NuvoTerm.ini"
run_in_tmux "cd '$work' && env CUPS_SERVER='$CUPS_SERVER' ARXTMP='$work/' ARXROOT='$work/' '$bin'"
wait_line 24 '^ Pàgina 1/2'

# F2, the printer entry: both printers, the default one marked and chosen at first.
keys F2
wait_text 'On voleu el llistat\?'
keys 1
wait_text 'Quina impressora\?'
wait_text '1\. arxiu'
wait_text '2\. oficina \(per defecte\) - Planta baixa'
keys Enter
wait_text 'Llistat enviat a la impressora oficina'
wait_text 'Pàgines: 2'
keys x
wait_gone 'Llistat enviat'
for _ in $(seq 1 100); do [ -s "$spool/out/oficina.prn" ] && break; sleep 0.1; done
[ -s "$spool/out/oficina.prn" ] || fail "nothing reached the printer's file"
sleep 0.5
head -c 5 "$spool/out/oficina.prn" | grep -q '%PDF-' || fail "the printer did not get a PDF"
pdftotext -layout "$spool/out/oficina.prn" - >"$work/printed.txt" || fail "the printed PDF cannot be read"
grep -q 'LLOGATER 2-20' "$work/printed.txt" || fail "the printed PDF lacks the listing"
[ "$(grep -c 'PÀGINA' "$work/printed.txt")" = 2 ] || fail "the printed PDF has not got both pages"

# The stopped printer: told in words with the print system's reason; nothing is sent.
keys F2
wait_text 'On voleu el llistat\?'
keys 1
wait_text 'Quina impressora\?'
keys 1
wait_text 'La impressora està aturada i no imprimiria el llistat: arxiu'
wait_text 'paused'
keys x
wait_gone 'aturada'
[ ! -e "$spool/out/arxiu.prn" ] || fail "a job reached the stopped printer"

# A printer that refuses jobs: the print system's refusal in words.
cupsreject -r "en manteniment" oficina
keys F2
wait_text 'On voleu el llistat\?'
keys 1 2
wait_text 'La impressora no ha acceptat el llistat: oficina'
wait_text 'not accepting jobs'
keys x
wait_gone 'no ha acceptat'
keys Escape
wait_dead || fail "the preview did not end"

# A printer the print system does not have, named by the device line.
printf 'DEVICElp:enlloc\r\nPAGE 66 \r\n 1 ,X, 1 \r\n' >"$work/zazirivi.tmp"
(cd "$work" && env CUPS_SERVER="$CUPS_SERVER" ARXTMP="$work/" ARXROOT="$work/" TERM=dumb "$bin" </dev/null >"$work/said" 2>&1)
grep -q "El sistema d'impressió no té la impressora enlloc" "$work/said" || fail "missing printer: $(cat "$work/said")"
grep -qi "does not exist\|not found" "$work/said" || fail "missing printer, the print system's words: $(cat "$work/said")"

# Without an operator (as ORBICADE --output lp:NAME starts it): the exit status says whether the
# printer took the listing; a stopped one is told on standard error with the print system's
# reason.
unattended() { # device; the status in $st, the words in $work/said
  printf 'DEVICE%s\r\nPAGE 66 \r\n 1 ,LLOGATER SENSE OPERADOR, 1 \r\n' "$1" >"$work/zazirivi.tmp"
  set +e
  (cd "$work" && setsid -w env -i PATH="$PATH" LANG=C.UTF-8 CUPS_SERVER="$CUPS_SERVER" \
    ARXTMP="$work/" ARXROOT="$work/" "$bin" --unattended </dev/null >"$work/said" 2>&1)
  st=$?
  set -e
}
cupsaccept oficina
rm -f "$spool/out/oficina.prn"
unattended lp:oficina
[ "$st" -eq 0 ] && [ ! -s "$work/said" ] || fail "unattended, sent: status $st: $(cat "$work/said")"
for _ in $(seq 1 100); do [ -s "$spool/out/oficina.prn" ] && break; sleep 0.1; done
sleep 0.5
pdftotext "$spool/out/oficina.prn" - | grep -q 'LLOGATER SENSE OPERADOR' ||
  fail "unattended: the listing did not reach the printer"
unattended lp:arxiu
[ "$st" -eq 7 ] || fail "unattended, stopped printer: status $st: $(cat "$work/said")"
grep -q "^ZAZIRIVI: La impressora està aturada i no imprimiria el llistat: arxiu" "$work/said" &&
  grep -q "paused" "$work/said" || fail "unattended, stopped printer: $(cat "$work/said")"

echo "zazirivi printer: all cases passed"

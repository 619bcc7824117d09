#!/usr/bin/env bash
# The rules file cipher done with the openssl command line alone, as a tool
# outside the library would do it:
#   openssl_rules_cipher.sh enc|dec PASSPHRASE IN OUT
# Key: SHA-1 of the passphrase and four zero bytes (AES-192). Whole blocks:
# CBC from the encryption of a zero block. A last partial block: CFB from the
# last ciphertext block, which is the text XORed with that block encrypted.
set -euo pipefail
mode=$1 passphrase=$2 in=$3 out=$4
case "$mode" in
  enc) flag=-e ;;
  dec) flag=-d ;;
  *) echo "usage: $0 enc|dec PASSPHRASE IN OUT" >&2; exit 2 ;;
esac
hex() { od -An -v -tx1 | tr -d ' \n'; }

key="$(printf '%s' "$passphrase" | openssl dgst -sha1 -binary | hex)00000000"
iv=$(head -c 16 /dev/zero | openssl enc -aes-192-ecb -nopad -K "$key" | hex)
size=$(stat -c %s "$in")
whole=$((size / 16 * 16))
rest=$((size - whole))

head -c "$whole" "$in" | openssl enc -aes-192-cbc "$flag" -nopad -K "$key" -iv "$iv" >"$out"
if [ "$rest" -gt 0 ]; then
  chain=$iv
  if [ "$whole" -gt 0 ]; then
    # The chain value is the last whole ciphertext block.
    cipher=$in
    [ "$mode" = enc ] && cipher=$out
    chain=$(head -c "$whole" "$cipher" | tail -c 16 | hex)
  fi
  tail -c "$rest" "$in" | openssl enc -aes-192-cfb "$flag" -K "$key" -iv "$chain" >>"$out"
fi

#!/bin/sh
# Pictures of the online tab (connect notice, lobby, room list, create page, room window
# with a kick button) at 1280x720 and 2400x1080, in English and Russian, for looking at
# by eye. A spooker-server of its own on a free loopback port; two headless games make
# a listed room and join the pictured one.
#   tests/e2e/online/take_screenshots.sh [out-dir]   (needs xvfb-run and a built game)
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
game="$root/build/app/spooker"
out=${1:-/tmp/spooker-online-shots}
mkdir -p "$out"
"$root/build/server/spooker-server" --port 0 > "$out/server.txt" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for i in 1 2 3 4 5 6 7 8 9 10; do grep -q listening "$out/server.txt" && break; sleep 0.2; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$out/server.txt")
export SPOOKER_SERVER="127.0.0.1:$port" SPOOKER_PING_ADDRESS=127.0.0.1
P=Canvas/GameModeWindow/Panel
open='{"expect_log": "SCENE: loaded '"'"'Loading'"'"'"},
 {"click": "ConsentCanvas/ConsentWindow/Panel/AgreeButton"},
 {"expect_log": "SCENE: loaded '"'"'Menu'"'"'", "timeout": 10},
 {"expect": "house_ad.initialized", "equals": true},
 {"click": "Canvas/UI/StartButton"},
 {"click": "'$P'/MultiplayerButton"},
 {"expect": "online.page", "equals": "main", "timeout": 20},
 {"expect": "online.inLobby", "equals": true, "timeout": 20},'
n=0
for size in 1280x720 2400x1080; do
  for lang in en ru; do
    n=$((n + 1))
    dir="$out/$size-$lang"
    rm -rf "$dir"
    mkdir -p "$dir"
    russian=""
    [ "$lang" = ru ] && russian='{"click": "Canvas/UI/RussianButton"}, {"wait": 0.2},'
    code="48$n$n"
    mine="73$n$n"
    cat > "$dir/host.json" <<JSON
[ $open
 {"type": "Ghost", "into": "$P/Online/Window/NicknameCard/OnlineNicknameField", "replace": true},
 {"click": "$P/Online/Window/CreateServerPageButton"},
 {"type": "$code", "into": "$P/Online/CreateServerPage/Options/OnlineCreateInputField", "replace": true},
 {"set_dropdown": "$P/Online/CreateServerPage/Options/ImpostorToggle", "value": 1},
 {"click": "$P/Online/CreateServerPage/OnlineCreateButton"},
 {"expect": "online.page", "equals": "room", "timeout": 20},
 {"touch": "$dir/listed"},
 {"wait_file": "$dir/done", "timeout": 120}
]
JSON
    cat > "$dir/guest.json" <<JSON
[ $open
 {"type": "Mira", "into": "$P/Online/Window/NicknameCard/OnlineNicknameField", "replace": true},
 {"wait_file": "$dir/opened", "timeout": 120},
 {"type": "$mine", "into": "$P/Online/Window/CodeCard/RoomCodeText", "replace": true},
 {"click": "$P/Online/Window/CodeCard/ConnectByCodeButton"},
 {"expect": "online.page", "equals": "room", "timeout": 20},
 {"touch": "$dir/joined"},
 {"wait_file": "$dir/done", "timeout": 120}
]
JSON
    cat > "$dir/script.json" <<JSON
[
 {"wait": 0.1},
 {"click": "ConsentCanvas/ConsentWindow/Panel/AgreeButton"},
 {"expect_log": "SCENE: loaded 'Menu'", "timeout": 10},
 {"expect": "house_ad.initialized", "equals": true},
 $russian
 {"click": "Canvas/UI/StartButton"}, {"wait": 0.1},
 {"click": "$P/MultiplayerButton"},
 {"screenshot": "$dir/connect.png"},
 {"expect": "online.page", "equals": "main", "timeout": 20},
 {"expect": "online.inLobby", "equals": true, "timeout": 20},
 {"type": "Вика", "into": "$P/Online/Window/NicknameCard/OnlineNicknameField", "replace": true},
 {"wait": 0.1},
 {"screenshot": "$dir/lobby.png"},
 {"wait_file": "$dir/listed", "timeout": 120},
 {"click": "$P/Online/Window/ServersListPageButton"},
 {"expect": "online.cached.0", "equals": "$code", "timeout": 20},
 {"wait": 0.1},
 {"screenshot": "$dir/rooms.png"},
 {"click": "$P/Online/ServersListPage/BackButton1"},
 {"click": "$P/Online/Window/CreateServerPageButton"},
 {"type": "$mine", "into": "$P/Online/CreateServerPage/Options/OnlineCreateInputField", "replace": true},
 {"set_toggle": "$P/Online/CreateServerPage/Options/DarkModeToggle", "value": true},
 {"wait": 0.1},
 {"screenshot": "$dir/create.png"},
 {"click": "$P/Online/CreateServerPage/OnlineCreateButton"},
 {"expect": "online.page", "equals": "room", "timeout": 20},
 {"touch": "$dir/opened"},
 {"wait_file": "$dir/joined", "timeout": 120},
 {"expect": "online.playerCount", "equals": 2, "timeout": 20},
 {"wait": 0.1},
 {"screenshot": "$dir/room.png"},
 {"touch": "$dir/done"}
]
JSON
    "$game" --headless --data-dir "$dir/host" --fixed-dt 0.02 --script "$dir/host.json" > "$dir/host.txt" 2>&1 &
    host=$!
    "$game" --headless --data-dir "$dir/guest" --fixed-dt 0.02 --script "$dir/guest.json" > "$dir/guest.txt" 2>&1 &
    guest=$!
    xvfb-run -a -s "-screen 0 2400x1200x24" "$game" --data-dir "$dir/data" \
      --fixed-dt 0.02 --window "$size" --script "$dir/script.json" > "$dir/out.txt" 2> "$dir/log.txt" || true
    wait $host $guest || true
    echo "$dir: $(tail -1 "$dir/out.txt")"
  done
done

#!/usr/bin/env python3
"""Lays out the numbered levels and the online map (assets/maps/level_N.map, online.map).

Each map is written as rooms and corridors (rectangles of floor), doorways cut into the
walls between them, and the items placed in the rooms; walls are the ring round the
floor. The output is the plain format of docs/maps.md and may be edited by hand after;
run `python3 assets/maps/tools/levels.py` to write them again (`--rows` also prints
the zone and briefing rows of assets/i18n/strings.csv). The layout is checked as
the game's parser checks it (closed, doorways in walls, screamers near doors) and for
what the content tests want (all reachable, items apart).
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.dirname(HERE)

INTERACT = set("PBVHCXLO")  # items with a trigger the player meets


class Map:
    def __init__(self, name, rows, cols, seed):
        self.name = name
        self.rows, self.cols = rows, cols
        self.floor = [[False] * cols for _ in range(rows)]
        self.door = set()
        self.items = {}
        self.zone = {}
        self.light = {}
        self.rooms = []
        self.rng = random.Random(seed)
        self.settings = []
        self.zones = []
        self.lights = []
        self.header = []

    # --- shapes ---------------------------------------------------------------
    def carve(self, r, c, h, w):
        assert r >= 1 and c >= 1 and r + h <= self.rows - 1 and c + w <= self.cols - 1, (self.name, r, c, h, w)
        for i in range(r, r + h):
            for j in range(c, c + w):
                self.floor[i][j] = True

    def room(self, sym, key, r, c, h, w, light=None, step=5, items="", props=0):
        self.carve(r, c, h, w)
        room = dict(sym=sym, key=key, r=r, c=c, h=h, w=w, items=items, props=props, light=light, step=step)
        self.rooms.append(room)
        if sym:
            for i in range(r, r + h):
                for j in range(c, c + w):
                    self.zone[(i, j)] = sym
        return room

    def corridor(self, r, c, h, w, light=None, step=6, walk=True):
        self.carve(r, c, h, w)
        if light:
            if h >= w:
                for i in range(r + step // 2, r + h, step):
                    self.light[(i, c)] = light
            else:
                for j in range(c + step // 2, c + w, step):
                    self.light[(r, j)] = light
        if walk:
            self.items[(r + h // 2, c + w // 2)] = "W"

    def doorway(self, r, c, n=2, along_x=True):
        for k in range(n):
            cell = (r, c + k) if along_x else (r + k, c)
            self.door.add(cell)
            self.floor[cell[0]][cell[1]] = True

    def put(self, ch, r, c):
        assert (r, c) not in self.items or self.items[(r, c)] == "W", (self.name, ch, r, c, self.items.get((r, c)))
        self.items[(r, c)] = ch

    # --- placement ------------------------------------------------------------
    def near_door(self, cell, d=1):
        return any(max(abs(cell[0] - a), abs(cell[1] - b)) <= d for a, b in self.door)

    def free_for(self, ch, cell):
        if cell in self.items or cell in self.door or not self.floor[cell[0]][cell[1]]:
            return False
        if self.near_door(cell, 2 if ch == "T" else 1):
            return False
        for (a, b), other in self.items.items():
            d = max(abs(cell[0] - a), abs(cell[1] - b))
            if ch == "T" or other == "T":
                if d <= 1:
                    return False
            elif ch in INTERACT and other in INTERACT and d <= 1:
                return False
        if ch == "T":
            # Nothing blocks the view straight ahead of the start.
            for (a, b), other in self.items.items():
                if other == "@" and abs(cell[1] - b) <= 1 and 0 <= a - cell[0] <= 5:
                    return False
            # Props stand two cells from the walls, so the way round them stays open.
            r, c = cell
            for i in range(r - 2, r + 3):
                for j in range(c - 2, c + 3):
                    if not self.floor[i][j]:
                        return False
        return True

    def scatter(self, room, ch, n=1):
        cells = [(i, j) for i in range(room["r"], room["r"] + room["h"]) for j in range(room["c"], room["c"] + room["w"])]
        self.rng.shuffle(cells)
        for cell in cells:
            if n == 0:
                return
            if self.free_for(ch, cell):
                self.items[cell] = ch
                n -= 1
        raise SystemExit(f"{self.name}: no room for {ch} in {room['key']}")

    def finish_rooms(self):
        for room in self.rooms:
            r, c, h, w = room["r"], room["c"], room["h"], room["w"]
            centre = (r + h // 2, c + w // 2)
            if centre not in self.items and not self.near_door(centre):
                self.items[centre] = "W"
            else:
                self.scatter(room, "W")
        for room in self.rooms:
            for ch in room["items"]:
                self.scatter(room, ch)
        for room in self.rooms:
            for _ in range(room["props"]):
                try:
                    self.scatter(room, "T")
                except SystemExit:
                    break
            if room["light"]:
                r, c, h, w, s = room["r"], room["c"], room["h"], room["w"], room["step"]
                for i in range(r + min(s // 2, h // 2), r + h, s):
                    for j in range(c + min(s // 2, w // 2), c + w, s):
                        self.light[(i, j)] = room["light"]

    # --- the walls and the checks ----------------------------------------------
    def grid(self):
        g = [[" "] * self.cols for _ in range(self.rows)]
        for i in range(self.rows):
            for j in range(self.cols):
                if self.floor[i][j]:
                    g[i][j] = "D" if (i, j) in self.door else "."
        for i in range(self.rows):
            for j in range(self.cols):
                if g[i][j] == " " and any(
                    0 <= i + a < self.rows and 0 <= j + b < self.cols and self.floor[i + a][j + b]
                    for a in (-1, 0, 1) for b in (-1, 0, 1)):
                    g[i][j] = "#"
        return g

    def check(self, g):
        name = self.name
        walk = lambda i, j: g[i][j] in ".D"
        for i in range(self.rows):
            for j in range(self.cols):
                if walk(i, j):
                    assert 0 < i < self.rows - 1 and 0 < j < self.cols - 1, (name, "edge", i, j)
        for (i, j) in self.door:
            ew = g[i][j - 1] in "#D" and g[i][j + 1] in "#D" and g[i - 1][j] == "." and g[i + 1][j] == "."
            ns = g[i - 1][j] in "#D" and g[i + 1][j] in "#D" and g[i][j - 1] == "." and g[i][j + 1] == "."
            assert ew or ns, (name, "door not in a wall", i, j)
        for cell, ch in self.items.items():
            assert g[cell[0]][cell[1]] == ".", (name, "item off the floor", ch, cell)
            if ch == "S":
                assert self.near_door(cell, 6), (name, "screamer far from doors", cell)
        starts = [c for c, ch in self.items.items() if ch == "@"]
        assert len(starts) == 1, (name, "starts", starts)
        # Everything reachable from the start round the props.
        seen, todo = {starts[0]}, [starts[0]]
        while todo:
            i, j = todo.pop()
            for a, b in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                n = (i + a, j + b)
                if n not in seen and walk(*n) and self.items.get(n) != "T":
                    seen.add(n)
                    todo.append(n)
        for cell, ch in self.items.items():
            if ch != "T":
                assert cell in seen, (name, "unreachable", ch, cell)
        for i in range(self.rows):
            for j in range(self.cols):
                if walk(i, j) and self.items.get((i, j)) != "T":
                    assert (i, j) in seen, (name, "unreachable floor", i, j)

    def crop(self):
        g = self.grid()
        used = [(i, j) for i in range(self.rows) for j in range(self.cols) if g[i][j] != " "]
        r0 = min(i for i, _ in used)
        c0 = min(j for _, j in used)
        shift = lambda d: {(i - r0, j - c0): v for (i, j), v in d.items()}
        r1 = max(i for i, _ in used) + 1
        c1 = max(j for _, j in used) + 1
        self.floor = [row[c0:c1] for row in self.floor[r0:r1]]
        self.rows, self.cols = len(self.floor), len(self.floor[0])
        self.door = {(i - r0, j - c0) for i, j in self.door}
        self.items, self.zone, self.light = shift(self.items), shift(self.zone), shift(self.light)
        for room in self.rooms:
            room["r"] -= r0
            room["c"] -= c0

    def write(self, file):
        self.crop()
        g = self.grid()
        self.check(g)
        lines = ["; " + l for l in self.header] + ["; Format: docs/maps.md. Laid out by assets/maps/tools/levels.py.", ""]
        lines.append("[settings]")
        lines += [f"{k} = {v}" for k, v in self.settings]
        lines += ["", "[zones]"] + [f"{s} = {k}" for s, k in self.zones]
        lines += ["", "[lights]"] + [f"{s} = {v}" for s, v in self.lights]
        lines += ["", "[structure]"] + ["".join(row).rstrip() for row in g]

        def layer(values):
            out = []
            for i in range(self.rows):
                row = "".join(values.get((i, j), "." if g[i][j] != " " else " ") for j in range(self.cols))
                out.append(row.rstrip())
            while out and not out[-1].strip():
                out.pop()
            return out

        lines += ["", "[items]"] + layer(self.items)
        lines += ["", "[zone map]"] + layer(self.zone)
        lines += ["", "[light map]"] + layer(self.light)
        with open(os.path.join(OUT, file), "w") as f:
            f.write("\n".join(lines) + "\n")
        counts = {}
        for ch in self.items.values():
            counts[ch] = counts.get(ch, 0) + 1
        print(file, f"{self.cols}x{self.rows}", " ".join(f"{k}{v}" for k, v in sorted(counts.items())))


# --- deck plans: rooms on a grid of nodes, joined by corridors ---------------------

class Deck:
    """A grid of nodes, each a room (or part of a merged hall), joined by corridors
    along a random spanning tree plus a few loops."""

    def __init__(self, m, grid, cell, room, seed, origin=(1, 1)):
        self.m = m
        self.R, self.C = grid
        self.ch, self.cw = cell
        self.rmin_h, self.rmax_h, self.rmin_w, self.rmax_w = room
        self.rng = random.Random(seed)
        self.origin = origin
        self.rect = {}
        self.group = {}

    def band(self, i, j):
        r0 = self.origin[0] + i * self.ch
        c0 = self.origin[1] + j * self.cw
        return r0, c0

    def layout(self, merges=(), sizes=None):
        sizes = sizes or {}
        for g, nodes in enumerate(merges):
            for n in nodes:
                self.group[n] = g
        for i in range(self.R):
            for j in range(self.C):
                if (i, j) in self.group:
                    continue
                r0, c0 = self.band(i, j)
                h, w = sizes.get((i, j), (self.rng.randint(self.rmin_h, self.rmax_h), self.rng.randint(self.rmin_w, self.rmax_w)))
                h, w = min(h, self.ch - 2), min(w, self.cw - 2)
                # Every room holds the two middle rows and columns of its cell, so that
                # corridors along a band meet it.
                mr, mc = r0 + self.ch // 2 - 1, c0 + self.cw // 2 - 1
                r = self.rng.randint(max(r0 + 1, mr + 2 - h), min(mr, r0 + self.ch - 1 - h))
                c = self.rng.randint(max(c0 + 1, mc + 2 - w), min(mc, c0 + self.cw - 1 - w))
                self.rect[(i, j)] = (r, c, h, w)
        for g, nodes in enumerate(merges):
            rs = [self.band(i, j) for i, j in nodes]
            r = min(x[0] for x in rs) + 2
            c = min(x[1] for x in rs) + 2
            r1 = max(x[0] for x in rs) + self.ch - 2
            c1 = max(x[1] for x in rs) + self.cw - 2
            for n in nodes:
                self.rect[n] = (r, c, r1 - r, c1 - c)

    def same(self, a, b):
        return a in self.group and b in self.group and self.group[a] == self.group[b]

    def edges(self, loops):
        nodes = [(i, j) for i in range(self.R) for j in range(self.C)]
        start = nodes[0]
        seen, stack, tree = {start}, [start], []
        while stack:
            n = stack[-1]
            nbrs = [(n[0] + a, n[1] + b) for a, b in ((0, 1), (1, 0), (0, -1), (-1, 0))]
            nbrs = [x for x in nbrs if 0 <= x[0] < self.R and 0 <= x[1] < self.C and x not in seen]
            if not nbrs:
                stack.pop()
                continue
            x = self.rng.choice(nbrs)
            seen.add(x)
            stack.append(x)
            tree.append((n, x))
        extra = []
        for i in range(self.R):
            for j in range(self.C):
                for x in ((i, j + 1), (i + 1, j)):
                    if x[0] < self.R and x[1] < self.C and ((i, j), x) not in tree and (x, (i, j)) not in tree:
                        extra.append(((i, j), x))
        self.rng.shuffle(extra)
        return tree + extra[:loops]

    def join(self, a, b, door_chance, light):
        if self.same(a, b):
            return
        (ar, ac, ah, aw), (br, bc, bh, bw) = self.rect[a], self.rect[b]
        if a[0] == b[0]:  # east-west
            if ac > bc:
                (ar, ac, ah, aw), (br, bc, bh, bw) = (br, bc, bh, bw), (ar, ac, ah, aw)
            lo, hi = max(ar, br), min(ar + ah, br + bh) - 2
            r = self.rng.randint(lo, hi) if hi >= lo else None
            assert r is not None, ("no overlap", a, b)
            c0, c1 = ac + aw, bc - 1  # the gap columns by each room
            if c1 - c0 >= 1 and self.rng.random() < door_chance:
                if c1 - c0 >= 2:
                    self.m.corridor(r, c0 + 1, 2, c1 - c0 - 1, light)
                self.m.doorway(r, c0, 2, along_x=False)
                if c1 - c0 >= 2 and self.rng.random() < 0.5:
                    self.m.doorway(r, c1, 2, along_x=False)
                else:
                    self.m.carve(r, c1, 2, 1)
            else:
                self.m.corridor(r, c0, 2, c1 - c0 + 1, light, walk=c1 - c0 >= 3)
        else:  # north-south
            if ar > br:
                (ar, ac, ah, aw), (br, bc, bh, bw) = (br, bc, bh, bw), (ar, ac, ah, aw)
            lo, hi = max(ac, bc), min(ac + aw, bc + bw) - 2
            c = self.rng.randint(lo, hi) if hi >= lo else None
            assert c is not None, ("no overlap", a, b)
            r0, r1 = ar + ah, br - 1
            if r1 - r0 >= 1 and self.rng.random() < door_chance:
                if r1 - r0 >= 2:
                    self.m.corridor(r0 + 1, c, r1 - r0 - 1, 2, light)
                self.m.doorway(r0, c, 2, along_x=True)
                if r1 - r0 >= 2 and self.rng.random() < 0.5:
                    self.m.doorway(r1, c, 2, along_x=True)
                else:
                    self.m.carve(r1, c, 1, 2)
            else:
                self.m.corridor(r0, c, r1 - r0 + 1, 2, light, walk=r1 - r0 >= 3)


# The monster's values, chosen with the careful bot's runs (scripts/level_bots.sh; the
# table in docs/maps.md): slower than a walk on a forced trip in the first levels, faster
# than one from level 6, and the last level's the hardest.
MONSTER_SPEED = (14, 17, 20, 23, 26, 28, 31, 33, 36, 40)
MONSTER_SIGHT = (60, 72, 85, 98, 112, 126, 140, 152, 166, 180)
CHASE_TIMEOUT = (1.5, 2.0, 2.6, 3.2, 3.8, 4.4, 5.0, 5.6, 6.3, 7.0)


def difficulty(level):
    """The per-level values of the table in docs/maps.md."""
    t = level / 9.0
    lerp = lambda a, b: a + (b - a) * t
    return dict(
        removeBatteryValue=round(lerp(-0.5, -2.0), 2),
        secondToRemoveBaterry=round(lerp(6, 3), 1),
        chargeValue=round(lerp(40, 20)),
        monsterSpeed=MONSTER_SPEED[level],
        _viewAngle=round(lerp(50, 75)),
        _viewRadius=MONSTER_SIGHT[level],
        ChasingTimeot=CHASE_TIMEOUT[level],
        ScreamersCount=round(lerp(1, 6)),
        batteries=round(lerp(6, 2)),
        fogDensity=round(lerp(0.004, 0.014), 4),
    )


def tinted(hex_colour, luma):
    """The colour's hue at the given luminance: the levels darken from 0 to 9 whatever
    their tint."""
    r, g, b = (int(hex_colour[i:i + 2], 16) / 255 for i in (1, 3, 5))
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    k = luma / y
    return "#" + "".join(f"{min(255, round(v * k * 255)):02x}" for v in (r, g, b))


def settings_for(m, name, level, ambient, fog_color, briefing, extra=(), monster=None):
    d = difficulty(level)
    d.update(monster or {})
    # Ambient from well lit (level 0) to nearly black (level 9).
    ambient = tinted(ambient, 0.075 * 0.1 ** (level / 9.0))
    m.settings = [
        ("name", name), ("scale", 10), ("wallHeight", 40), ("ambient", ambient), ("fogColor", fog_color),
        ("fogDensity", d["fogDensity"]), ("agentRadius", 3), ("agentHeight", 12), ("agentClimb", 2),
        ("agentSlope", 45), ("screamerReach", 6), ("switchReach", 8), ("briefing", briefing), ("pages", 8),
        ("removeBatteryValue", d["removeBatteryValue"]), ("secondToRemoveBaterry", d["secondToRemoveBaterry"]),
        ("healthMax", 100), ("batteryMax", 100), ("playerViewAngle", 30), ("playerViewRadius", 60),
        ("_viewAngle", d["_viewAngle"]), ("_viewRadius", d["_viewRadius"]), ("ChasingTimeot", d["ChasingTimeot"]),
        ("Health", 50), ("distanceToPoint", 20), ("yOffset", 13), ("ScreamersCount", d["ScreamersCount"]),
        ("TimeToReset", 15), ("monsterSpeed", d["monsterSpeed"]), ("chargeValue", d["chargeValue"]),
    ] + list(extra)
    return d


def scatter_where(m, room, ch, pred):
    cells = [(i, j) for i in range(room["r"], room["r"] + room["h"]) for j in range(room["c"], room["c"] + room["w"])]
    m.rng.shuffle(cells)
    for cell in cells:
        if pred(cell) and m.free_for(ch, cell):
            m.items[cell] = ch
            return True
    return False


def build_deck(m, deck, spec):
    """Carves the deck's rooms and corridors and furnishes them as `spec` says."""
    start = spec.get("start", (0, 0))
    sizes = dict(spec.get("sizes") or {})
    if start not in sizes and not any(start in g for g in spec.get("merges", ())):
        # A roomy start: the first steps are taken in the open.
        sizes[start] = (deck.ch - 2, deck.cw - 2)
    deck.layout(spec.get("merges", ()), sizes)
    names = spec["names"]
    rooms = {}
    order = []
    for i in range(deck.R):
        for j in range(deck.C):
            rect = deck.rect[(i, j)]
            if rect not in rooms:
                order.append(rect)
                rooms[rect] = [(i, j)]
            else:
                rooms[rect].append((i, j))
    edges = spec.get("edges") or deck.edges(spec.get("loops", 2))
    # Rooms first (their zones), then corridors, so a corridor never takes a room's name.
    made = {}
    for k, rect in enumerate(order):
        made[rect] = m.room(None, None, *rect, step=spec.get("step", 5), props=spec.get("props", 1))
    for a, b in edges:
        deck.join(a, b, spec.get("doors", 0.6), spec.get("corridorLight"))
    node_room = {n: made[deck.rect[n]] for n in deck.rect}

    # Route lengths over the node graph: the crewmate waits in the room farthest away.
    adj = {}
    for a, b in edges:
        adj.setdefault(a, []).append(b)
        adj.setdefault(b, []).append(a)
    start = spec.get("start", (0, 0))
    dist, todo = {start: 0}, [start]
    while todo:
        n = todo.pop(0)
        for x in adj.get(n, []):
            if x not in dist:
                dist[x] = dist[n] + (0 if deck.same(n, x) else 1)
                todo.append(x)
    crew = spec.get("crew") or max(dist, key=lambda n: (dist[n], n))
    start_room, crew_room = node_room[start], node_room[crew]
    # Names: the crewmate's room has its own (the briefing names it); the others take
    # the level's names in turn, the start room first.
    def rename(room, entry):
        sym, key, light = entry[:3]
        room.update(sym=sym, key=key, light=light)
        if len(entry) > 3:
            room["props"] = entry[3]
        for i in range(room["r"], room["r"] + room["h"]):
            for j in range(room["c"], room["c"] + room["w"]):
                m.zone[(i, j)] = sym
    k = 0
    for rect in sorted(order, key=lambda rect: made[rect] is not start_room):
        room = made[rect]
        if room is crew_room and "crewZone" in spec:
            rename(room, spec["crewZone"])
        else:
            rename(room, names[k % len(names)])
            k += 1
    # The player starts in the south of the first room, facing north.
    r, c, h, w = start_room["r"], start_room["c"], start_room["h"], start_room["w"]
    m.put("@", r + h - 2, c + w // 2)
    if not scatter_where(m, crew_room, "C", lambda cell: True):
        raise SystemExit(m.name + ": no place for the crewmate")
    far = sorted((n for n in dist if node_room[n] is not start_room), key=lambda n: (-dist[n], n))
    away = [n for n in far if node_room[n] is not crew_room] or far
    monsters = spec.get("monsters") or [away[0]]
    for n in monsters:
        assert scatter_where(m, node_room[n], "M", lambda cell: True)

    others = [made[rect] for rect in order if made[rect] is not start_room]
    spread = lambda k: [others[(i * len(others)) // max(1, k) % len(others)] for i in range(k)]
    for ch, count in (("P", spec["pages"]), ("B", spec["batteries"]), ("V", spec.get("vents", 3)),
                      ("H", spec.get("hides", 2)), ("X", spec.get("damage", 2))):
        targets = spread(count)
        m.rng.shuffle(targets)
        for room in targets:
            if not scatter_where(m, room, ch, lambda cell: True):
                for other in others:
                    if scatter_where(m, other, ch, lambda cell: True):
                        break
                else:
                    raise SystemExit(f"{m.name}: no room for {ch}")
    if spec.get("startBattery"):
        assert scatter_where(m, start_room, "B", lambda cell: True)
    screamers = spec.get("screamers", 3)
    rooms_by_door = [room for room in others if any(
        room["r"] - 1 <= a <= room["r"] + room["h"] and room["c"] - 1 <= b <= room["c"] + room["w"] for a, b in m.door)]
    m.rng.shuffle(rooms_by_door)
    for room in rooms_by_door[:screamers]:
        scatter_where(m, room, "S", lambda cell: m.near_door(cell, 3))
    m.finish_rooms()
    return dict(start=start_room, crew=crew_room, rooms=[made[r] for r in order])


# --- the levels ---------------------------------------------------------------------

ZONES = {
    "Zone_Dormitory": ("Dormitory", "Спальный отсек", "Dormitorio"),
    "Zone_BriefingRoom": ("Briefing Room", "Комната инструктажа", "Sala de instrucciones"),
    "Zone_Galley": ("Galley", "Камбуз", "Cocina"),
    "Zone_StorageBay": ("Storage Bay", "Складской отсек", "Bodega"),
    "Zone_Hangar": ("Hangar", "Ангар", "Hangar"),
    "Zone_Workshop": ("Workshop", "Мастерская", "Taller"),
    "Zone_FuelDepot": ("Fuel Depot", "Топливный склад", "Depósito de combustible"),
    "Zone_ControlTower": ("Control Tower", "Диспетчерская вышка", "Torre de control"),
    "Zone_Airlock": ("Airlock", "Шлюз", "Esclusa"),
    "Zone_Bilge": ("Bilge", "Трюм", "Sentina"),
    "Zone_PumpRoom": ("Pump Room", "Насосная", "Sala de bombas"),
    "Zone_BallastTanks": ("Ballast Tanks", "Балластные цистерны", "Tanques de lastre"),
    "Zone_FloodedQuarters": ("Flooded Quarters", "Затопленные каюты", "Camarotes inundados"),
    "Zone_Hatch": ("Hatch", "Люк", "Escotilla"),
    "Zone_ReactorCore": ("Reactor Core", "Активная зона реактора", "Núcleo del reactor"),
    "Zone_CoolantRoom": ("Coolant Room", "Охладительная", "Sala de refrigeración"),
    "Zone_TurbineHall": ("Turbine Hall", "Турбинный зал", "Sala de turbinas"),
    "Zone_ControlRoom": ("Control Room", "Пульт управления", "Sala de control"),
    "Zone_PipeJunction": ("Pipe Junction", "Узел труб", "Cruce de tuberías"),
    "Zone_ValveRoom": ("Valve Room", "Клапанная", "Sala de válvulas"),
    "Zone_FanRoom": ("Fan Room", "Вентиляторная", "Sala de ventiladores"),
    "Zone_Substation": ("Substation", "Подстанция", "Subestación"),
    "Zone_Greenhouse": ("Greenhouse", "Оранжерея", "Invernadero"),
    "Zone_SeedVault": ("Seed Vault", "Семенное хранилище", "Bóveda de semillas"),
    "Zone_WaterPlant": ("Water Plant", "Водоочистная", "Planta de agua"),
    "Zone_Lab": ("Laboratory", "Лаборатория", "Laboratorio"),
    "Zone_CryoBay": ("Cryo Bay", "Криоотсек", "Bahía criogénica"),
    "Zone_Morgue": ("Morgue", "Морг", "Morgue"),
    "Zone_Infirmary": ("Infirmary", "Лазарет", "Enfermería"),
    "Zone_ColdStore": ("Cold Store", "Холодильный склад", "Cámara frigorífica"),
    "Zone_CargoHold": ("Cargo Hold", "Грузовой трюм", "Bodega de carga"),
    "Zone_LoadingDock": ("Loading Dock", "Погрузочный док", "Muelle de carga"),
    "Zone_CraneCabin": ("Crane Cabin", "Кабина крана", "Cabina de la grúa"),
    "Zone_Quartermaster": ("Quartermaster", "Каптёрка", "Intendencia"),
    "Zone_Observatory": ("Observatory", "Обсерватория", "Observatorio"),
    "Zone_Bridge": ("Bridge", "Капитанский мостик", "Puente de mando"),
    "Zone_StarChart": ("Star Chart Room", "Картографическая", "Sala de cartas estelares"),
    "Zone_Archive": ("Archive", "Архив", "Archivo"),
    "Zone_HullBreach": ("Hull Breach", "Пробоина", "Brecha en el casco"),
    "Zone_Wreckage": ("Wreckage", "Обломки", "Restos"),
    "Zone_EmergencyBay": ("Emergency Bay", "Аварийный отсек", "Bahía de emergencia"),
    "Zone_LifeSupport": ("Life Support", "Жизнеобеспечение", "Soporte vital"),
    "Zone_EscapePods": ("Escape Pods", "Спасательные капсулы", "Cápsulas de escape"),
    "Zone_Plaza": ("Central Plaza", "Центральная площадь", "Plaza central"),
    "Zone_Barracks": ("Barracks", "Казармы", "Barracones"),
    "Zone_Armory": ("Armory", "Оружейная", "Armería"),
    "Zone_Comms": ("Comms Array", "Антенный узел", "Antena de comunicaciones"),
    "Zone_Mess": ("Mess Hall", "Столовая", "Comedor"),
    "Zone_PowerPlant": ("Power Plant", "Электростанция", "Central eléctrica"),
}

LEVELS = []


def level(fn):
    LEVELS.append(fn)
    return fn


def make_level(index, title, header, spec, look, briefing):
    m = Map(title, spec["rows"], spec["cols"], 1000 + index)
    m.header = header
    d = settings_for(m, title, index, look["ambient"], look["fog"], f"Briefing_Level{index}")
    m.lights = look["lights"]
    spec = dict(spec)
    spec.setdefault("batteries", d["batteries"])
    deck = Deck(m, spec["grid"], spec["cell"], spec["room"], 2000 + index)
    info = build_deck(m, deck, spec)
    syms = {}
    for room in info["rooms"]:
        syms[room["sym"]] = room["key"]
    m.zones = sorted(syms.items(), key=lambda kv: kv[1])
    m.write(f"level_{index}.map")
    return m, info, briefing


@level
def level0():
    return make_level(0, "Training Deck", [
        "Level 0, the training deck: four small, well-lit rooms and short corridors.",
        "The player starts in the Dormitory; the crewmate waits in the Storage Bay; the",
        "monster patrols from the far corner.",
    ], dict(rows=29, cols=35, grid=(2, 2), cell=(13, 16), room=(7, 9, 8, 11), loops=0, doors=1.0,
            pages=10, vents=2, hides=1, damage=1, screamers=1, step=4, startBattery=True,
            names=[("d", "Zone_Dormitory", "a"), ("b", "Zone_BriefingRoom", "b"), ("g", "Zone_Galley", "a")],
            crewZone=("s", "Zone_StorageBay", "b", 2), corridorLight="c"),
        dict(ambient="#1a1c22", fog="#0a0b10", lights=[
            ("a", "fixed intensity 0.9 range 70 color #ffe0b0"),
            ("b", "fixed intensity 0.9 range 70 color #d8e8ff"),
            ("c", "fixed intensity 0.8 range 60 color #fff0d8"),
        ]),
        ("The crewmate's last call came from the Storage Bay, just past the Galley. Follow the lit corridors.",
         "Последний вызов члена экипажа пришёл со складского отсека, сразу за камбузом. Идите по освещённым коридорам.",
         "La última llamada del tripulante llegó de la bodega, justo pasada la cocina. Sigue los pasillos iluminados."))


@level
def level1():
    return make_level(1, "Hangar", [
        "Level 1, the hangar: one vast bay of parked shuttles and crates in the middle,",
        "small workshops round it; the crewmate is up in the Control Tower.",
    ], dict(rows=36, cols=55, grid=(3, 4), cell=(11, 13), room=(6, 9, 7, 11), loops=2, doors=0.6,
            merges=[[(0, 1), (0, 2), (1, 1), (1, 2)]], pages=11, vents=3, hides=2, damage=2, screamers=2, step=5,
            startBattery=True,
            names=[("a", "Zone_Airlock", "w"), ("h", "Zone_Hangar", "h", 12), ("w", "Zone_Workshop", "w"),
                   ("f", "Zone_FuelDepot", "f")],
            crewZone=("t", "Zone_ControlTower", "t", 1), corridorLight="c"),
        dict(ambient="#121418", fog="#101418", lights=[
            ("h", "fixed intensity 1.6 range 110 height 36 color #dfe8ff"),
            ("w", "fixed intensity 1.2 range 70 color #ffd9a8"),
            ("f", "flicker min 0.4 max 1.2 smoothing 10 range 70 color #ffb050"),
            ("t", "fixed intensity 1.2 range 70 color #a8ffd0"),
            ("c", "flicker min 0.3 max 1 smoothing 8 range 55 color #c8d8ff"),
        ]),
        ("The crewmate radioed from the Control Tower above the hangar floor. Cross the hangar between the crates.",
         "Член экипажа выходил на связь из диспетчерской вышки над ангаром. Пересеките ангар между ящиками.",
         "El tripulante llamó por radio desde la torre de control sobre el hangar. Cruza el hangar entre las cajas."))


@level
def level2():
    return make_level(2, "Flooded Lower Deck", [
        "Level 2, the flooded lower deck: the bilge and the pump rooms under water, live",
        "cables in the puddles, teal murk; the crewmate is trapped in the Flooded Quarters.",
    ], dict(rows=38, cols=44, grid=(3, 3), cell=(12, 14), room=(6, 10, 7, 12), loops=1, doors=0.7,
            pages=11, vents=3, hides=2, damage=6, screamers=2, step=5,
            names=[("x", "Zone_Hatch", "w"), ("b", "Zone_Bilge", "w"), ("p", "Zone_PumpRoom", "p"),
                   ("t", "Zone_BallastTanks", "w")],
            crewZone=("q", "Zone_FloodedQuarters", "q"), corridorLight="c"),
        dict(ambient="#0a1214", fog="#0b2226", lights=[
            ("a", "fixed intensity 1.1 range 70 color #d0f0ff"),
            ("w", "flicker min 0.3 max 1 smoothing 12 range 70 color #40c8c0"),
            ("p", "fixed intensity 1.2 range 70 color #70e0ff"),
            ("q", "flicker min 0.2 max 0.9 smoothing 6 range 60 color #60ffd8"),
            ("c", "flicker min 0.1 max 0.9 smoothing 6 range 50 color #80c0d0"),
        ]),
        ("Knocking was heard from the Flooded Quarters, past the bilge and the pumps. Keep out of the live water.",
         "Стук доносился из затопленных кают, за трюмом и насосной. Держитесь подальше от воды под током.",
         "Se oyeron golpes en los camarotes inundados, pasada la sentina y las bombas. Aléjate del agua electrificada."))


@level
def level3():
    ring = [((0, 0), (0, 1)), ((0, 1), (0, 2)), ((0, 2), (1, 2)), ((1, 2), (2, 2)), ((2, 2), (2, 1)),
            ((2, 1), (2, 0)), ((2, 0), (1, 0)), ((1, 0), (0, 0)), ((0, 1), (1, 1)), ((1, 1), (2, 1))]
    return make_level(3, "Reactor Core", [
        "Level 3, the reactor core: a hot core hall in the middle, a ring of rooms round it",
        "and two ways in; red light, radiation leaks; the crewmate is in the Turbine Hall.",
    ], dict(rows=44, cols=50, grid=(3, 3), cell=(14, 16), room=(7, 11, 8, 13), doors=0.7, edges=ring,
            merges=[[(1, 1)]], start=(1, 0), crew=(1, 2), pages=11, vents=3, hides=2, damage=5, screamers=3, step=5,
            names=[("k", "Zone_ControlRoom", "w"), ("o", "Zone_CoolantRoom", "b"), ("r", "Zone_ReactorCore", "r", 4),
                   ("o", "Zone_CoolantRoom", "b")],
            crewZone=("t", "Zone_TurbineHall", "w", 2), corridorLight="c"),
        dict(ambient="#140806", fog="#200805", lights=[
            ("r", "flicker min 0.6 max 1.6 smoothing 15 range 90 color #ff3818"),
            ("w", "fixed intensity 1.0 range 70 color #ffb080"),
            ("b", "fixed intensity 1.0 range 70 color #80d0ff"),
            ("c", "flicker min 0.1 max 1 smoothing 5 range 50 color #ff7050"),
        ]),
        ("The crewmate's beacon blinks in the Turbine Hall, on the far side of the reactor ring. Do not linger by the core.",
         "Маяк члена экипажа мигает в турбинном зале, по ту сторону кольца реактора. Не задерживайтесь у активной зоны.",
         "La baliza del tripulante parpadea en la sala de turbinas, al otro lado del anillo del reactor. No te quedes junto al núcleo."))


@level
def level4():
    return make_level(4, "Maintenance Tunnels", [
        "Level 4, the maintenance tunnels: small junction rooms joined by long, narrow,",
        "flickering tunnels; the crewmate is at the far Substation.",
    ], dict(rows=33, cols=73, grid=(3, 5), cell=(10, 14), room=(4, 6, 4, 6), loops=1, doors=0.8,
            pages=12, vents=4, hides=2, damage=3, screamers=3, step=4, props=0,
            names=[("j", "Zone_PipeJunction", "y"), ("v", "Zone_ValveRoom", "g"), ("f", "Zone_FanRoom", "y")],
            crewZone=("s", "Zone_Substation", "b"), corridorLight="c"),
        dict(ambient="#0c0b08", fog="#0c0a06", lights=[
            ("y", "fixed intensity 1.0 range 55 color #ffd060"),
            ("g", "fixed intensity 0.9 range 55 color #a0ff90"),
            ("b", "fixed intensity 1.0 range 55 color #90b0ff"),
            ("c", "flicker min 0.05 max 0.9 smoothing 4 range 45 color #ffe0a0"),
        ]),
        ("A voice was heard over the pipes from the Substation at the far end of the tunnels. The tunnels are long: mind your battery.",
         "По трубам доносился голос с подстанции в дальнем конце тоннелей. Тоннели длинные: берегите батарею.",
         "Se oyó una voz por las tuberías desde la subestación, al fondo de los túneles. Los túneles son largos: cuida la batería."))


@level
def level5():
    return make_level(5, "Hydroponics", [
        "Level 5, hydroponics: two long greenhouses of planters under green grow lamps,",
        "labs and a water plant; the crewmate hides in the Seed Vault.",
    ], dict(rows=38, cols=62, grid=(3, 4), cell=(12, 15), room=(6, 9, 7, 12), loops=2, doors=0.6,
            merges=[[(0, 1), (0, 2)], [(2, 1), (2, 2)]], pages=12, vents=3, hides=3, damage=3, screamers=3, step=5,
            names=[("l", "Zone_Lab", "w"), ("g", "Zone_Greenhouse", "g", 6), ("p", "Zone_WaterPlant", "b"),
                   ("l", "Zone_Lab", "w")],
            crewZone=("v", "Zone_SeedVault", "v"), corridorLight="c"),
        dict(ambient="#08100a", fog="#061208", lights=[
            ("g", "fixed intensity 1.1 range 80 color #60ff70"),
            ("w", "fixed intensity 0.9 range 60 color #f0ffe0"),
            ("b", "flicker min 0.3 max 1 smoothing 10 range 60 color #60a0ff"),
            ("v", "fixed intensity 0.8 range 60 color #ffe080"),
            ("c", "flicker min 0.05 max 0.8 smoothing 5 range 45 color #b0ffb0"),
        ]),
        ("The crewmate locked itself in the Seed Vault beyond the greenhouses. Something moves between the planters.",
         "Член экипажа заперся в семенном хранилище за оранжереями. Между грядками что-то движется.",
         "El tripulante se encerró en la bóveda de semillas, tras los invernaderos. Algo se mueve entre los cultivos."))


@level
def level6():
    return make_level(6, "Cryo Bay", [
        "Level 6, the cryo bay: frosted rooms of sleeper pods to hide in, a morgue and cold",
        "stores in white fog; the crewmate was heard in the Morgue.",
    ], dict(rows=46, cols=44, grid=(4, 3), cell=(11, 14), room=(6, 9, 7, 12), loops=2, doors=0.7,
            pages=12, vents=3, hides=6, damage=3, screamers=4, step=6,
            names=[("i", "Zone_Infirmary", "w"), ("c", "Zone_CryoBay", "i", 2), ("s", "Zone_ColdStore", "i")],
            crewZone=("m", "Zone_Morgue", "m"), corridorLight="c"),
        dict(ambient="#080c10", fog="#182028", lights=[
            ("i", "fixed intensity 1.0 range 70 color #b0f0ff"),
            ("w", "fixed intensity 0.9 range 60 color #e8f4ff"),
            ("m", "flicker min 0.1 max 0.8 smoothing 8 range 55 color #d0e0ff"),
            ("c", "flicker min 0.05 max 0.7 smoothing 5 range 45 color #a0d8ff"),
        ]),
        ("Someone tapped on glass in the Morgue, past the cryo pods. Hide in the pods if you are followed.",
         "Кто-то стучал по стеклу в морге, за криокапсулами. Если за вами погонятся, прячьтесь в капсулах.",
         "Alguien golpeó un cristal en la morgue, pasadas las cápsulas criogénicas. Escóndete en ellas si te siguen."))


@level
def level7():
    return make_level(7, "Cargo Hold", [
        "Level 7, the cargo hold: a maze of crate stacks in the great hold, loading docks",
        "round it under amber lamps; the crewmate is in the Crane Cabin.",
    ], dict(rows=46, cols=50, grid=(4, 4), cell=(11, 12), room=(6, 9, 6, 10), loops=2, doors=0.6,
            merges=[[(1, 1), (1, 2), (2, 1), (2, 2)]], pages=12, vents=3, hides=3, damage=3, screamers=4, step=6,
            names=[("d", "Zone_LoadingDock", "a"), ("h", "Zone_CargoHold", "h", 14), ("q", "Zone_Quartermaster", "a"),
                   ("d", "Zone_LoadingDock", "a")],
            crewZone=("k", "Zone_CraneCabin", "k"), corridorLight="c"),
        dict(ambient="#0a0804", fog="#100c04", lights=[
            ("h", "flicker min 0.4 max 1.1 smoothing 12 range 90 height 36 color #ffb040"),
            ("a", "fixed intensity 0.8 range 60 color #ffc070"),
            ("k", "fixed intensity 0.7 range 55 color #ff9040"),
            ("c", "flicker min 0.05 max 0.7 smoothing 5 range 45 color #ffd090"),
        ]),
        ("The crewmate climbed into the Crane Cabin across the cargo hold. The crate stacks hide more than cargo.",
         "Член экипажа забрался в кабину крана по ту сторону грузового трюма. За штабелями ящиков прячется не только груз.",
         "El tripulante subió a la cabina de la grúa, al otro lado de la bodega de carga. Las pilas de cajas esconden algo más."))


@level
def level8():
    return make_level(8, "Observation Deck", [
        "Level 8, the observation deck: dim violet rooms of star charts and archives, the",
        "bridge at the far end; the crewmate is on the Bridge.",
    ], dict(rows=50, cols=58, grid=(4, 4), cell=(12, 14), room=(6, 10, 7, 12), loops=1, doors=0.7,
            pages=12, vents=3, hides=2, damage=4, screamers=5, step=7,
            names=[("o", "Zone_Observatory", "v"), ("s", "Zone_StarChart", "p"), ("a", "Zone_Archive", "v")],
            crewZone=("b", "Zone_Bridge", "b"), corridorLight="c"),
        dict(ambient="#06040a", fog="#0a0612", lights=[
            ("v", "fixed intensity 0.8 range 60 color #a070ff"),
            ("p", "flicker min 0.1 max 0.8 smoothing 9 range 55 color #ff70e0"),
            ("b", "fixed intensity 0.8 range 60 color #70a0ff"),
            ("c", "flicker min 0.02 max 0.6 smoothing 4 range 40 color #c0a0ff"),
        ]),
        ("The last signal came from the Bridge at the bow, beyond the observatories. The deck is dark and the monster is fast.",
         "Последний сигнал пришёл с капитанского мостика в носу, за обсерваториями. На палубе темно, а монстр быстр.",
         "La última señal llegó del puente de mando, en la proa, más allá de los observatorios. La cubierta está a oscuras y el monstruo es rápido."))


@level
def level9():
    return make_level(9, "Hull Breach", [
        "Level 9, the hull breach: the wrecked aft of the ship, nearly black, red emergency",
        "strobes, the longest way of all; the crewmate is at the Escape Pods.",
    ], dict(rows=57, cols=67, grid=(5, 5), cell=(11, 13), room=(5, 9, 6, 11), loops=1, doors=0.8,
            pages=13, vents=3, hides=2, damage=6, screamers=6, step=8,
            names=[("e", "Zone_EmergencyBay", "r"), ("w", "Zone_Wreckage", "d", 2), ("h", "Zone_HullBreach", "d"),
                   ("l", "Zone_LifeSupport", "r")],
            crewZone=("p", "Zone_EscapePods", "p"), corridorLight="c"),
        dict(ambient="#030202", fog="#080202", lights=[
            ("r", "flicker min 0 max 1.2 smoothing 3 range 55 color #ff1808"),
            ("d", "flicker min 0 max 0.5 smoothing 6 range 45 color #a0a8b0"),
            ("p", "flicker min 0.2 max 0.9 smoothing 10 range 55 color #ff8020"),
            ("c", "flicker min 0 max 0.5 smoothing 3 range 40 color #ff3010"),
        ]),
        ("A distress call loops from the Escape Pods at the end of the wreck. It is a long way in the dark: every battery counts.",
         "Сигнал бедствия повторяется у спасательных капсул в конце обломков. Путь долгий и тёмный: на счету каждая батарея.",
         "Una llamada de socorro se repite desde las cápsulas de escape, al final de los restos. El camino es largo y oscuro: cada batería cuenta."))


def online():
    title = "Outpost"
    m = Map(title, 62, 86, 77)
    m.header = [
        "The online level: the outpost, a large base for up to three players round a central",
        "plaza. Three spawn points (group 0) in the Barracks, three monster spawns far from",
        "them, sixteen page spots for twelve pages, switches for the lights and the doors.",
    ]
    # The online monster keeps the values it was laid out with; the levels' were tuned
    # with the single-player bot.
    d = settings_for(m, title, 4, "#0a0a0e", "#06060a", "BriefingOnline",
                     monster=dict(monsterSpeed=28, _viewRadius=124, ChasingTimeot=4.2))
    m.settings = [(k, 12 if k == "pages" else v) for k, v in m.settings] + [("online", 1)]
    m.lights = [
        ("a", "fixed intensity 1.1 range 70 color #ffd9a8"),
        ("b", "fixed intensity 1.0 range 70 color #a8c8ff"),
        ("g", "fixed intensity 1.0 range 70 color #90ff90"),
        ("p", "fixed intensity 1.3 range 100 height 36 color #e0e8ff"),
        ("s", "fixed intensity 1.3 range 80 color #fff4e0 switched"),
        ("c", "flicker min 0.05 max 1 smoothing 6 range 50 color #c8d8ff"),
    ]
    deck = Deck(m, (5, 6), (12, 14), (6, 9, 7, 11), 3077)
    spec = dict(merges=[[(2, 2), (2, 3)]], loops=6, doors=0.6, pages=16, batteries=8, vents=5, hides=3, damage=4,
                screamers=6, step=7, start=(4, 0), crew=None,
                monsters=[(0, 5), (0, 0), (4, 5)],
                names=[("m", "Zone_Mess", "a"), ("c", "Zone_Comms", "b"), ("w", "Zone_PowerPlant", "s"),
                       ("l", "Zone_Lab", "b"), ("a", "Zone_Armory", "a"), ("g", "Zone_Greenhouse", "g"),
                       ("h", "Zone_Hangar", "a"), ("p", "Zone_Plaza", "p", 4)],
                corridorLight="c")
    deck.layout(spec["merges"])
    info = build_deck(m, deck, dict(spec, crew=(4, 0)))
    start = info["start"]
    start.update(sym="k", key="Zone_Barracks", light="a")
    for i in range(start["r"], start["r"] + start["h"]):
        for j in range(start["c"], start["c"] + start["w"]):
            m.zone[(i, j)] = "k"
            if (i, j) in m.light:
                m.light[(i, j)] = "a"
    # The online match has no crewmate: the shared pages win it.
    for cell, ch in list(m.items.items()):
        if ch == "C":
            del m.items[cell]
    for _ in range(3):
        assert scatter_where(m, start, "0", lambda cell: True)
    # A light switch in every room whose lights are switched, a door switch by two doors.
    for room in info["rooms"]:
        if room["light"] == "s":
            assert scatter_where(m, room, "L", lambda cell: any(
                m.light.get((a, b)) == "s" and max(abs(a - cell[0]), abs(b - cell[1])) <= 6 for a, b in m.light))
    placed = 0
    for room in info["rooms"]:
        if placed < 2 and room is not start and scatter_where(m, room, "O", lambda cell: m.near_door(cell, 4)):
            placed += 1
    syms = {}
    for room in info["rooms"]:
        syms[room["sym"]] = room["key"]
    m.zones = sorted(syms.items(), key=lambda kv: kv[1])
    m.write("online.map")
    return m


def main():
    briefs = []
    for fn in LEVELS:
        m, info, text = fn()
        briefs.append(text)
    online()
    # The translation rows the maps name, for assets/i18n/strings.csv.
    rows = []
    q = lambda s: '"' + s.replace('"', '""') + '"' if ("," in s or '"' in s) else s
    for key, (en, ru, es) in ZONES.items():
        rows.append(",".join([key, q(en), q(ru), q(es)]))
    for i, (en, ru, es) in enumerate(briefs):
        rows.append(",".join([f"Briefing_Level{i}", q(en), q(ru), q(es)]))
    if "--rows" in sys.argv:
        print("\n".join(rows))


if __name__ == "__main__":
    main()

// "Your music": the listener's own songs in the player's song table, or grouped by album or
// artist with the covers found in their files.

import { catalog } from '../catalog/catalog';
import { ListView } from '../browse/ListView';
import { navigate, type LocalTab } from '../browse/router';
import { Cover, coverOf } from '../shared/Cover';
import { formatCount } from '../shared/format';
import { Icon } from '../shared/Icon';
import { addLocalFolder } from './localActions';
import { groupAlbums, groupArtists, localSongs, scanLine, scanStatus, type LocalGroup } from './localMusic';

const TABS: ReadonlyArray<{ tab: LocalTab; label: string }> = [
  { tab: 'songs', label: 'songs' },
  { tab: 'albums', label: 'albums' },
  { tab: 'artists', label: 'artists' },
];

function Tabs({ tab }: { tab: LocalTab }) {
  return (
    <div class="chips" role="tablist" aria-label="your music">
      {TABS.map((t) => (
        <button key={t.tab} class="chip" role="tab" aria-selected={tab === t.tab} aria-pressed={tab === t.tab} data-tab={t.tab} onClick={() => navigate({ view: 'local', tab: t.tab, pick: null }, { replace: true })}>
          {t.label}
        </button>
      ))}
    </div>
  );
}

function GroupCard({ group, tab }: { group: LocalGroup; tab: LocalTab }) {
  const name = group.name || 'no album';
  return (
    <button class="era-card card-hover local-card" data-group={group.name} title={name} onClick={() => navigate({ view: 'local', tab, pick: group.name })}>
      <Cover {...coverOf(group.cover)} size={184} label={name} class="era-cover" />
      <span class="era-name ellipsis" title={name}>{name}</span>
      <span class="era-meta muted ellipsis">
        {group.detail} · {formatCount(group.songs.length)} {group.songs.length === 1 ? 'song' : 'songs'}
      </span>
    </button>
  );
}

function Empty() {
  return (
    <section class="page local-empty">
      <header class="page-head">
        <div class="kicker">your music</div>
        <h1 class="view-title">your music</h1>
      </header>
      <div class="glass settings-card">
        <p>Add the folders where you keep your own music. The player lists those songs here and plays them beside the catalog.</p>
        <p class="muted" data-role="scan-line">{scanLine(scanStatus.value, 0)}</p>
        <button class="pill primary" data-action="add-folder" onClick={addLocalFolder}>
          <Icon name="folder" size={16} /> add a folder
        </button>
      </div>
    </section>
  );
}

export function LocalView({ tab, pick }: { tab: LocalTab; pick: string | null }) {
  const songs = localSongs.value;
  const data = catalog.value;
  if (songs.length === 0) return <Empty />;
  const line = <span class="muted local-scan" data-role="scan-line">{scanLine(scanStatus.value, songs.length)}</span>;
  const chips = (
    <>
      <Tabs tab={tab} />
      {line}
    </>
  );

  if (tab === 'songs' || pick === null) {
    if (tab !== 'songs') {
      const groups = tab === 'albums' ? groupAlbums(songs) : groupArtists(songs);
      return (
        <section class="page">
          <header class="page-head">
            <div class="kicker">your music</div>
            <h1 class="view-title">{tab}</h1>
            <div class="view-sub muted">{formatCount(groups.length)} {tab}</div>
          </header>
          <div class="view-filters">{chips}</div>
          <div class="era-grid" data-role="local-groups">
            {groups.map((g) => (
              <GroupCard key={g.name} group={g} tab={tab} />
            ))}
          </div>
        </section>
      );
    }
    const positions = songs.map((s) => data.positionOf.get(s.id)).filter((p): p is number => p !== undefined);
    return <ListView kicker="your music" title="your music" setKey="local" belongs={null} positions={positions} order={null} chips={chips} columns="local" />;
  }

  const groups = tab === 'albums' ? groupAlbums(songs) : groupArtists(songs);
  const group = groups.find((g) => g.name.toLowerCase() === pick.trim().toLowerCase());
  const positions = (group?.songs ?? []).map((s) => data.positionOf.get(s.id)).filter((p): p is number => p !== undefined);
  return (
    <ListView
      kicker={tab === 'albums' ? 'album' : 'artist'}
      title={pick || 'no album'}
      setKey={`local:${tab}:${pick}`}
      belongs={null}
      positions={positions}
      order={null}
      chips={chips}
      columns="local"
      art={<Cover {...coverOf(group?.cover)} size={168} label={pick || '?'} class="view-art" />}
      empty={<p>these songs are no longer in your folders.</p>}
    />
  );
}
